// One row of `application_profiles`. Converting a row to a profile is where
// stored texts are checked: a row with an identifier or tier this release
// does not read gives no profile.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "core/policy/ApplicationProfile.hpp"
#include "daemon/database/SqlArgument.hpp"

namespace pellmark {

struct ApplicationProfileRecord {
    std::string id;
    std::string displayName;
    std::optional<Bytes> iconData;
    std::string identityTier;
    std::string identityValue;
    std::optional<std::string> bundlePath;
    // JSON of the observed signature result.
    std::optional<Bytes> observedSignatureResultData;
    Date createdAt;
    Date updatedAt;
    std::optional<Date> firstSeenAt;
    std::optional<Date> lastSeenAt;
    std::int64_t totalEventCount = 0;
    std::int64_t blockedCount = 0;
    std::int64_t allowedCount = 0;

    enum class Columns {
        id,
        displayName,
        iconData,
        identityTier,
        identityValue,
        bundlePath,
        observedSignatureResultData,
        createdAt,
        updatedAt,
        firstSeenAt,
        lastSeenAt,
        totalEventCount,
        blockedCount,
        allowedCount,
    };
    static constexpr std::string_view tableName = "application_profiles";
    static constexpr std::array<std::string_view, 14> columnNames = {
        "id",         "display_name", "icon_data",     "identity_tier",     "identity_value",
        "bundle_path", "observed_signature_result_data", "created_at", "updated_at", "first_seen_at",
        "last_seen_at", "total_event_count", "blocked_count", "allowed_count",
    };
    static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
    static constexpr std::string_view columnName(Columns column) { return columnNames[static_cast<int>(column)]; }

    static ApplicationProfileRecord from(const ApplicationProfile& profile);
    // No profile for an identifier that is no UUID text or an unknown tier
    // text; observed-signature data that does not decode is dropped.
    std::optional<ApplicationProfile> toApplicationProfile() const;

    std::vector<SqlArgument> columnValues() const;
    static ApplicationProfileRecord fromRow(const SQLite::Statement& row);

    bool operator==(const ApplicationProfileRecord&) const = default;
};

} // namespace pellmark
