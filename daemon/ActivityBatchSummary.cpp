/*
 * Folds one activity batch into per-key statistics counts and per-application observation entries,
 * each keyed in order of first appearance. applicationEntries resolves each process path's bundle
 * path once per batch. It derives an identity from the team ID, a trusted signing ID and that
 * bundle path. Later events of the same identity are appended to the first entry made for it.
 */
#include "daemon/ActivityBatchSummary.hpp"

#include <unordered_map>

#include "core/model/DateUtilities.hpp"
#include "core/model/EditingIdentity.hpp"
#include "core/policy/ApplicationProfile.hpp"
#include "core/policy/BundlePathResolver.hpp"

namespace pellmark {

namespace {

// A signing identifier vouched for by nobody names no application.
std::optional<std::string> trustedSigningId(const ProcessInfo& info) {
    // Ad-hoc or unsigned code gives no signing ID, so the identity falls back to the team ID or
    // the bundle path.
    if (info.signerType == SignerType::adHoc || info.signerType == SignerType::unsigned_) return std::nullopt;
    return info.signingId;
}

} // namespace

StatisticsCounts statisticsCounts(const std::vector<ActivityEvent>& events) {
    StatisticsCounts counts;
    for (const ActivityEvent& event : events) {
        if (event.processPath.empty()) continue;
        // Events with the same local day, path, type and decision share a key: two at 09:00 and
        // 17:00 of one day count 2 under one key.
        const AggKey key{.statsKey = StatsKey{.date = DateUtilities::startOfDayEpoch(event.timestamp),
                                              .processPath = event.processPath,
                                              .eventType = std::string(technicalName(event.type))},
                         .decision = event.decision};
        ++counts[key];
    }
    return counts;
}

ApplicationEntries applicationEntries(const std::vector<ActivityEvent>& events) {
    std::unordered_map<std::string, std::string> bundlePaths;
    ApplicationEntries entries;
    for (const ActivityEvent& event : events) {
        if (event.processPath.empty()) continue;
        auto bundlePath = bundlePaths.find(event.processPath);
        if (bundlePath == bundlePaths.end()) {
            // Resolved the first time a path is seen, then reused for the rest of the batch.
            bundlePath = bundlePaths.emplace(event.processPath, BundlePathResolver::resolve(event.processPath)).first;
        }
        std::optional<std::string> teamID;
        std::optional<std::string> signingID;
        if (event.processInfo) {
            teamID = event.processInfo->teamId;
            signingID = trustedSigningId(*event.processInfo);
        }
        const EditingIdentity identity = EditingIdentity::autoDetect(teamID, signingID, std::nullopt, bundlePath->second);
        // An identity with an empty value is skipped, which keeps AppKey values non-empty.
        if (identity.value.empty()) continue;

        const AppKey key{.tier = identity.tier, .value = identity.value};
        // A later event of a known identity adds only its decision and time; the path and
        // signature stay those of the first event.
        if (auto found = entries.find(key); found != entries.end()) {
            found.value().decisions.emplace_back(event.decision, event.timestamp);
            continue;
        }
        entries.emplace(key, AppEntry{.decisions = {{event.decision, event.timestamp}},
                                      .processPath = event.processPath,
                                      .observedSignatureResult = observedSignatureResult(event.processInfo)});
    }
    return entries;
}

} // namespace pellmark
