// What one activity batch says to the daily statistics and to the
// per-application observations, folded so that each sink is entered as few
// times as the batch allows: one count per statistics key, and one entry per
// application identity whose events keep their own decisions and times but
// share the process path and signature of the identity's first event.
// Pure functions of the batch; the fan-out hands the results to the
// batchers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

#include "core/model/ActivityEvent.hpp"
#include "core/model/Hashing.hpp"
#include "core/model/IdentityTier.hpp"
#include "core/policy/SignatureValidationResult.hpp"
#include "daemon/database/StatsKey.hpp"

namespace pellmark {

// The statistics key of one event: its local day, process path and event
// type name, and its decision (each decision counts apart).
struct AggKey {
    StatsKey statsKey;
    Decision decision;

    bool operator==(const AggKey&) const = default;
};

// The application an event is observed under.
struct AppKey {
    IdentityTier tier = IdentityTier::path;
    std::string value; // never empty

    bool operator==(const AppKey&) const = default;
};

struct AppEntry {
    // One pair per event of the identity, in batch order.
    std::vector<std::pair<Decision, Date>> decisions;
    // Of the identity's first event in the batch.
    std::string processPath;
    std::optional<SignatureValidationResult> observedSignatureResult;

    bool operator==(const AppEntry&) const = default;
};

} // namespace pellmark

template <>
struct std::hash<pellmark::AggKey> {
    std::size_t operator()(const pellmark::AggKey& key) const noexcept {
        return pellmark::hashFields(key.statsKey, key.decision);
    }
};

template <>
struct std::hash<pellmark::AppKey> {
    std::size_t operator()(const pellmark::AppKey& key) const noexcept {
        return pellmark::hashFields(key.tier, key.value);
    }
};

namespace pellmark {

// Both in order of first appearance in the batch.
using StatisticsCounts = tsl::ordered_map<AggKey, std::int64_t>;
using ApplicationEntries = tsl::ordered_map<AppKey, AppEntry>;

// Events without a process path are not counted.
StatisticsCounts statisticsCounts(const std::vector<ActivityEvent>& events);

// Events without a process path, or whose identity has no usable value (a
// bundle path of blanks), are not observed. The identity is the first
// usable of team identifier, signing identifier (not for ad-hoc or unsigned
// code, whose signing identifier anyone may choose) and bundle path; each
// process path's bundle is resolved once per batch.
ApplicationEntries applicationEntries(const std::vector<ActivityEvent>& events);

} // namespace pellmark
