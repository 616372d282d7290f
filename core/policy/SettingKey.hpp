// The names of the stored settings. The daemon's settings table keys its
// rows by these texts; the application's preferences prefix them with
// "dev.dromlex.tolvane.". The recovery keys are snake case on purpose: the
// texts, not the case names, are what is stored.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class SettingKey {
    defaultAction,
    cacheTtlSeconds,
    maxEvents,
    maxEventAgeDays,
    protectedPaths,
    defaultHandling,
    signedDefaultHandling,
    untrustedDefaultHandling,
    maxDatabaseSizeMB,
    isProtectionPaused,
    lastRecoveryAt,
    lastRecoverySource,
    lastRecoveryKind,
    lastRecoveryDetail,
    lastRecoveryMigrationName,
    // The "last_recovery_at" text of the recovery the user acknowledged last.
    lastRecoveryAcknowledgedAt,
};

template <>
struct RawTextEnum<SettingKey> {
    static constexpr std::string_view typeName = "SettingKey";
    static constexpr std::array cases{
        std::pair{SettingKey::defaultAction, std::string_view("defaultAction")},
        std::pair{SettingKey::cacheTtlSeconds, std::string_view("cacheTtlSeconds")},
        std::pair{SettingKey::maxEvents, std::string_view("maxEvents")},
        std::pair{SettingKey::maxEventAgeDays, std::string_view("maxEventAgeDays")},
        std::pair{SettingKey::protectedPaths, std::string_view("protectedPaths")},
        std::pair{SettingKey::defaultHandling, std::string_view("defaultHandling")},
        std::pair{SettingKey::signedDefaultHandling, std::string_view("signedDefaultHandling")},
        std::pair{SettingKey::untrustedDefaultHandling, std::string_view("untrustedDefaultHandling")},
        std::pair{SettingKey::maxDatabaseSizeMB, std::string_view("maxDatabaseSizeMB")},
        std::pair{SettingKey::isProtectionPaused, std::string_view("isProtectionPaused")},
        std::pair{SettingKey::lastRecoveryAt, std::string_view("last_recovery_at")},
        std::pair{SettingKey::lastRecoverySource, std::string_view("last_recovery_source")},
        std::pair{SettingKey::lastRecoveryKind, std::string_view("last_recovery_kind")},
        std::pair{SettingKey::lastRecoveryDetail, std::string_view("last_recovery_detail")},
        std::pair{SettingKey::lastRecoveryMigrationName, std::string_view("last_recovery_migration_name")},
        std::pair{SettingKey::lastRecoveryAcknowledgedAt, std::string_view("last_recovery_acknowledged_at")},
    };
};

} // namespace pellmark
