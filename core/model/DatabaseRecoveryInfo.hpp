// The notice the daemon keeps after it had to set its database file aside,
// until the user acknowledges it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

struct DatabaseRecoveryInfo {
    enum class Kind { openFailure, migrationFailure, unknown };

    std::string occurredAt;       // ISO 8601 in UTC, whole seconds, "Z"
    std::string archivedFilename; // last path component only
    Kind kind = Kind::unknown;
    std::string detail;
    std::optional<std::string> migrationName; // present for migrationFailure
    bool isPendingAcknowledgment = false;

    bool operator==(const DatabaseRecoveryInfo&) const = default;
};

template <>
struct RawTextEnum<DatabaseRecoveryInfo::Kind> {
    static constexpr std::string_view typeName = "Kind";
    static constexpr std::array cases{
        std::pair{DatabaseRecoveryInfo::Kind::openFailure, std::string_view("openFailure")},
        std::pair{DatabaseRecoveryInfo::Kind::migrationFailure, std::string_view("migrationFailure")},
        std::pair{DatabaseRecoveryInfo::Kind::unknown, std::string_view("unknown")},
    };
};

template <>
struct Codable<DatabaseRecoveryInfo> {
    static Value encode(const DatabaseRecoveryInfo& info);
    static DatabaseRecoveryInfo decode(const ValueDecoder& decoder);
};

} // namespace pellmark
