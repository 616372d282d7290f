// Which activity events a reader wants, sent by the application with an
// activity query, count or live subscription. Every criterion is optional
// and an absent one lets every event through, so builds of different ages
// can send only what they know.
//
// The record holds no matching: the daemon's activity store and live stream
// apply it. Linux file names are case-sensitive, so they compare the path
// prefixes byte for byte; nothing here trims or normalises them.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"
#include "core/model/Decision.hpp"
#include "core/model/FileOperation.hpp"

namespace pellmark {

struct ActivityFilter {
    std::optional<std::unordered_set<FileOperation>> operations;
    std::optional<std::string> processPathPrefix;
    std::optional<std::string> targetPathPrefix;
    bool excludeSystemPaths = false;
    std::optional<std::unordered_set<Decision>> includeDecisions;
    std::optional<Date> startDate;
    std::optional<Date> endDate;
    std::optional<std::string> searchQuery;
    bool alertHistoryOnly = false;

    bool operator==(const ActivityFilter&) const = default;
};

// Leaves out every field at its neutral value (absent, or false), so the
// filter that lets everything through is the empty object. Reading is
// lenient about absence only: a present value of the wrong kind fails.
template <>
struct Codable<ActivityFilter> {
    static Value encode(const ActivityFilter& filter);
    static ActivityFilter decode(const ValueDecoder& decoder);
};

} // namespace pellmark
