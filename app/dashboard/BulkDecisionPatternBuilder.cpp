/*
 * Groups the deferred-outcome events of a list by the folder glob from groupingGlob, keeping the
 * order in which each glob first appears. Each group becomes an access pattern carrying the first
 * event's process identity, read and write counts, time span and sample targets. The patterns are
 * then ordered by event count. The two helpers at the end turn a stored glob into a rule target
 * and into its tilde form for display.
 */
#include "app/dashboard/BulkDecisionPatternBuilder.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "app/dashboard/LiteralPathPattern.hpp"
#include "core/policy/BundlePathResolver.hpp"
#include "core/policy/HomeDirectory.hpp"

namespace pellmark::BulkDecisionPatternBuilder {

namespace {

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty parts are skipped, so leading, trailing and doubled slashes vanish: "/a//b/" gives [a,
    // b].
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!part.empty()) parts.emplace_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string joinedFolder(std::string base, const std::vector<std::string>& parts) {
    // Appends every part but the last one, the file name. E.g. base "/Users/x" and parts [Docs,
    // a.txt] give "/Users/x/Docs".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) base += "/" + parts[i];
    return base;
}

AccessPattern makePattern(const std::string& glob, const std::vector<const ActivityEvent*>& events) {
    // The group has at least one event, since patterns creates a group only while adding an event
    // to it.
    const auto& first = *events.front();
    AccessPattern pattern{.id = UUID::random(), .processPath = first.processPath};
    if (first.processInfo) {
        pattern.signingId = first.processInfo->signingId;
        pattern.teamId = first.processInfo->teamId;
    }
    std::set<std::string> targets;
    pattern.firstSeen = pattern.lastSeen = first.timestamp;
    for (const auto* event : events) {
        // Increments reads for authOpen and writes for any other type.
        ++(event->type == ESEventType::authOpen ? pattern.actionCounts.reads : pattern.actionCounts.writes);
        pattern.firstSeen = std::min(pattern.firstSeen, event->timestamp);
        pattern.lastSeen = std::max(pattern.lastSeen, event->timestamp);
        targets.insert(event->targetPath);
    }
    // A group that touched one file proposes that file rather than its folder glob.
    pattern.pathGlob = targets.size() == 1 ? *targets.begin() : glob;
    for (const auto& target : targets) {
        // Keeps at most five samples, taken in sorted order from the de-duplicated targets.
        if (pattern.samplePaths.size() == 5) break;
        pattern.samplePaths.push_back(target);
    }
    // Counts every event, including repeats of the same target.
    pattern.eventCount = static_cast<std::int64_t>(events.size());
    return pattern;
}

} // namespace

std::string groupingGlob(std::string_view targetPath, std::string_view homeDirectory) {
    const std::string home(homeDirectory);
    if (!home.empty() && targetPath.starts_with(home + "/")) {
        const auto parts = components(targetPath.substr(home.size() + 1));
        if (parts.size() <= 1) return home + "/" + (parts.empty() ? std::string("*") : parts.front());
        return joinedFolder(home, parts) + "/**";
    }
    const auto parts = components(targetPath);
    if (parts.empty()) return "/**";
    if (parts.size() == 1) return "/" + parts.front();
    return joinedFolder("", parts) + "/**";
}

std::vector<AccessPattern> patterns(const std::vector<ActivityEvent>& events, std::string_view homeDirectory) {
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<const ActivityEvent*>> groups;
    for (const auto& event : events) {
        if (!event.decision.isDeferredOutcome()) continue;
        auto glob = groupingGlob(event.targetPath, homeDirectory);
        auto& group = groups[glob];
        // A glob's first event records its place, so groups keep first-seen order.
        if (group.empty()) order.push_back(glob);
        group.push_back(&event);
    }
    std::vector<AccessPattern> result;
    for (const auto& glob : order) result.push_back(makePattern(glob, groups.at(glob)));
    // The sort is stable, so groups with equal counts keep first-seen order.
    std::stable_sort(result.begin(), result.end(),
                     [](const AccessPattern& a, const AccessPattern& b) { return a.eventCount > b.eventCount; });
    return result;
}

std::vector<AccessPattern> patterns(const std::vector<ActivityEvent>& events) {
    const auto& home = currentUserHomeDirectory();
    // Without a known home directory an empty view is passed, so no path counts as inside the
    // home.
    return patterns(events, home ? std::string_view(*home) : std::string_view());
}

PathPattern targetPattern(const AccessPattern& pattern) {
    const std::string_view glob = pattern.pathGlob;
    if (glob.ends_with("/**")) return literalFolderPattern(glob.substr(0, glob.size() - 3));
    return literalPathPattern(glob);
}

std::string displayGlob(const AccessPattern& pattern, std::string_view homeDirectory) {
    return BundlePathResolver::abbreviateWithTilde(pattern.pathGlob, homeDirectory);
}

} // namespace pellmark::BulkDecisionPatternBuilder
