// Reads and writes counted for an access pattern.
#pragma once

#include <cstdint>

#include "foundation/coding/Codable.hpp"
#include "core/model/FileOperation.hpp"

namespace pellmark {

struct ActionCounts {
    std::int64_t reads = 0;
    std::int64_t writes = 0;

    std::int64_t total() const { return reads + writes; }
    void add(const ActionCounts& other) {
        reads += other.reads;
        writes += other.writes;
    }

    bool operator==(const ActionCounts&) const = default;
};

// The counts of one access: `any` counts as a read, like `read`.
ActionCounts unit(FileOperation operation);

template <>
struct Codable<ActionCounts> {
    static Value encode(const ActionCounts& counts);
    static ActionCounts decode(const ValueDecoder& decoder);
};

} // namespace pellmark
