// What can go wrong while reassembling a rule set that arrives in numbered
// chunks. It carries no message text of its own: what() names the case only
// for diagnostics.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <variant>

namespace pellmark {

class RuleSyncError : public std::exception {
public:
    struct MissingChunks {
        std::int64_t received = 0;
        std::int64_t expected = 0;
        bool operator==(const MissingChunks&) const = default;
    };
    struct InvalidPlistData {
        std::int64_t chunkIndex = 0;
        std::string underlying;
        bool operator==(const InvalidPlistData&) const = default;
    };
    struct InconsistentChunkCount {
        std::int64_t previousTotal = 0;
        std::int64_t newTotal = 0;
        bool operator==(const InconsistentChunkCount&) const = default;
    };
    struct ChunkIndexOutOfBounds {
        std::int64_t index = 0;
        std::int64_t total = 0;
        bool operator==(const ChunkIndexOutOfBounds&) const = default;
    };
    using Case = std::variant<MissingChunks, InvalidPlistData, InconsistentChunkCount, ChunkIndexOutOfBounds>;

    template <class Alternative>
        requires(std::is_constructible_v<Case, std::in_place_type_t<Alternative>, Alternative>)
    RuleSyncError(Alternative value) : value_(std::in_place_type<Alternative>, std::move(value)) {}

    const Case& value() const { return value_; }
    const char* what() const noexcept override;

    bool operator==(const RuleSyncError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

} // namespace pellmark
