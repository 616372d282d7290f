// Settings, the database-recovery notice and the statistics of a period.
#include "core/policy/AppSettings.hpp"
#include "daemon/AppDaemonHandler.hpp"
#include "daemon/RequestArguments.hpp"

namespace pellmark {

namespace {

// A stored value, or nothing when it is absent, does not decode or cannot
// be read.
template <class T>
std::optional<T> storedOrNothing(SettingsRepositoryProtocol& settings, SettingKey key) {
    // Any std::exception from get, for a missing, unreadable or undecodable value, reads as
    // nothing.
    try {
        return settings.get<T>(key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Looks the key up in an already loaded map of settings; a missing entry or text that does not
// decode as DefaultHandling gives the fallback.
DefaultHandling handlingOrDefault(const std::map<SettingKey, std::string>& stored, SettingKey key,
                                  DefaultHandling fallback) {
    const auto text = stored.find(key);
    if (text == stored.end()) return fallback;
    try {
        return json::decode<DefaultHandling>(text->second);
    } catch (const std::exception&) {
        return fallback;
    }
}

} // namespace

// The three handlings come from one allSettings read with defaults for missing or bad entries; the
// pause flag is read on its own and counts as false when absent or unreadable.
void AppDaemonHandler::getSettings(DataReply reply) {
    startTask([this, reply = std::move(reply)] {
        performRequest(
            [this] {
                auto& settings = *dependencies_.repos.settings;
                const auto stored = settings.allSettings();
                constexpr AppSettings defaults = AppSettings::defaults();
                AppSettings current;
                current.defaultHandling =
                    handlingOrDefault(stored, SettingKey::defaultHandling, defaults.defaultHandling);
                current.signedDefaultHandling =
                    handlingOrDefault(stored, SettingKey::signedDefaultHandling, defaults.signedDefaultHandling);
                current.untrustedDefaultHandling = handlingOrDefault(stored, SettingKey::untrustedDefaultHandling,
                                                                     defaults.untrustedDefaultHandling);
                // The pause flag's fallback is false, not taken from the defaults.
                current.isProtectionPaused =
                    storedOrNothing<bool>(settings, SettingKey::isProtectionPaused).value_or(false);
                logger_.debug("getSettings: returning settings");
                return std::optional<Bytes>(encodeReply(current));
            },
            reply);
    });
}

// Decodes the wanted settings, works out whether they differ from what is stored, stores all four
// values, and pushes rules only when something changed.
void AppDaemonHandler::updateSettings(Bytes settings, BoolErrorReply reply) {
    startTask([this, data = std::move(settings), reply = std::move(reply)] {
        bool changed = false;
        // attempt runs the body with DaemonError::invalidConfiguration alongside it; a set failure
        // is sent as the reply.
        auto failure = attempt(
            [&] {
                const auto wanted = decodeArgument<AppSettings>(data, maximumRecordBytes, "Settings");
                auto& store = *dependencies_.repos.settings;
                const auto handling = [&](SettingKey key) { return storedOrNothing<DefaultHandling>(store, key); };
                // Stored handlings stay optional, so a missing or unreadable one compares unequal
                // to the wanted value and counts as a change.
                const auto storedDefault = handling(SettingKey::defaultHandling);
                const auto storedSigned = handling(SettingKey::signedDefaultHandling);
                const auto storedUntrusted = handling(SettingKey::untrustedDefaultHandling);
                // A missing pause flag reads as false, so wanting false over a missing flag is no
                // change.
                const bool storedPaused = storedOrNothing<bool>(store, SettingKey::isProtectionPaused).value_or(false);
                const bool handlingsChanged = storedDefault != wanted.defaultHandling ||
                                              storedSigned != wanted.signedDefaultHandling ||
                                              storedUntrusted != wanted.untrustedDefaultHandling;
                // The change is worked out before storing; the values are stored even when nothing
                // changed.
                changed = handlingsChanged || storedPaused != wanted.isProtectionPaused;
                // One transaction: a failure leaves every setting as it was.
                store.storeValues({
                    {SettingKey::defaultHandling, json::encode(wanted.defaultHandling)},
                    {SettingKey::signedDefaultHandling, json::encode(wanted.signedDefaultHandling)},
                    {SettingKey::untrustedDefaultHandling, json::encode(wanted.untrustedDefaultHandling)},
                    {SettingKey::isProtectionPaused, json::encode(wanted.isProtectionPaused)},
                });
            },
            DaemonError::invalidConfiguration);
        if (failure) {
            reply(false, std::move(failure));
            return;
        }
        logger_.info("updateSettings: saved settings");
        // Unchanged settings are answered at once with no push.
        if (!changed) {
            reply(true, std::nullopt);
            return;
        }
        logger_.info("updateSettings: settings changed, triggering rules sync");
        // Here the reply waits for the push: it is copied into the callback and sent from there.
        pushRules([reply] { reply(true, std::nullopt); });
    });
}

// Reports the recovery notice the settings repository holds, if any.
void AppDaemonHandler::getRecoveryInfo(DataReply reply) {
    startTask([this, reply = std::move(reply)] {
        performRequest(
            [this] {
                const auto info = dependencies_.repos.settings->recoveryInfo();
                // None is empty data, the form the application reads as "no
                // recovery"; absent data would be a failure to it.
                if (!info) return std::optional<Bytes>(Bytes{});
                logger_.debug("getRecoveryInfo: surfacing kind={}", rawValue(info->kind));
                return std::optional<Bytes>(encodeReply(*info));
            },
            reply);
    });
}

// Clears the recovery notice in the settings repository.
void AppDaemonHandler::acknowledgeRecovery(BoolErrorReply reply) {
    startTask([this, reply = std::move(reply)] {
        performBoolRequest([this] { dependencies_.repos.settings->acknowledgeRecovery(); }, reply);
    });
}

// Parses the period, takes the stored snapshot for it at the current time, adds any counts the
// stats batcher holds for the same range, and stamps the period and range on the reply.
void AppDaemonHandler::getStats(std::string period, DataReply reply) {
    startTask([this, text = std::move(period), reply = std::move(reply)] {
        performRequest(
            [&] {
                // Text longer than maximumTextBytes is refused without parsing; the error echoes
                // at most that many bytes.
                const auto parsed = text.size() <= maximumTextBytes ? enumFromRaw<StatsPeriod>(text) : std::nullopt;
                if (!parsed) {
                    throw DaemonError::invalidArgument("Invalid period: " + text.substr(0, maximumTextBytes) +
                                                       ". Expected: today, week, month");
                }
                // One clock reading serves both the range and the snapshot, so they agree.
                const Date now = dependencies_.clock();
                const StatsDateRange range = dateRange(*parsed, now);
                StatsSnapshot snapshot = dependencies_.repos.stats->snapshot(*parsed, now);
                // When a stats batcher is present, its pendingSummary for the range is added
                // counter by counter.
                if (dependencies_.statsBatcher) {
                    const StatsSummary pending = dependencies_.statsBatcher->pendingSummary(range.start, range.end);
                    snapshot.blockedCount += pending.blocked;
                    snapshot.allowedCount += pending.allowed;
                    snapshot.pendingCount += pending.pending;
                    snapshot.pendingAllowCount += pending.pendingAllow;
                    snapshot.pendingDenyCount += pending.pendingDeny;
                    snapshot.totalEvents += pending.total;
                }
                // Period and dates are set on the snapshot after the counts are summed.
                snapshot.period = *parsed;
                snapshot.startDate = range.start;
                snapshot.endDate = range.end;
                logger_.debug("getStats: {} returned {} events", text, snapshot.totalEvents);
                return std::optional<Bytes>(encodeReply(snapshot));
            },
            reply);
    });
}

} // namespace pellmark
