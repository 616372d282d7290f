/*
 * Turns an optional activity filter into SQL condition texts and an argument list in matching
 * placeholder order, then joins them into a WHERE clause. Operations become stored event type
 * codes, path prefixes become GLOB patterns, the search text becomes a LIKE pattern, and the
 * alert-history flag becomes a correlated EXISTS subquery.
 */
#include "daemon/database/ActivityFilterConditions.hpp"

#include <algorithm>

#include "core/model/ESEventType.hpp"
#include "daemon/database/ActivityEventRecord.hpp"
#include "daemon/database/SqlPatterns.hpp"

namespace pellmark {

namespace {

// A comma-separated run of placeholders: 3 gives "?, ?, ?", 0 gives the empty text.
std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
    return text;
}

// The stored event types of the operations; nothing when every type counts.
std::optional<std::vector<std::int64_t>> typeCodes(const std::unordered_set<FileOperation>& operations) {
    // An empty set also returns nothing here and adds no condition; matchesNothing is what treats
    // it as matching nothing.
    if (operations.empty() || operations.contains(FileOperation::any)) return std::nullopt;
    std::vector<std::int64_t> codes;
    // Read maps to the open event, write to the write, unlink and rename events, so {read, write}
    // yields four codes.
    if (operations.contains(FileOperation::read)) codes.push_back(rawValue(ESEventType::authOpen));
    if (operations.contains(FileOperation::write)) {
        for (const ESEventType type : {ESEventType::notifyWrite, ESEventType::authUnlink, ESEventType::authRename}) {
            codes.push_back(rawValue(type));
        }
    }
    return codes;
}

void addPrefix(ActivityFilterConditions& where, std::string_view column, const std::string& prefix) {
    // GLOB compares bytes: "/home/Al" is no prefix of "/home/al/...".
    where.conditions.push_back(std::string(column) + " GLOB ?");
    where.arguments.emplace_back(SqlPatterns::globPrefixPattern(prefix));
}

} // namespace

bool ActivityFilterConditions::matchesNothing(const std::optional<ActivityFilter>& filter) {
    // Only emptiness counts; an absent filter or a set with members never matches nothing.
    if (!filter) return false;
    return (filter->operations && filter->operations->empty()) ||
           (filter->includeDecisions && filter->includeDecisions->empty()) ||
           (filter->searchQuery && filter->searchQuery->empty());
}

std::vector<std::int64_t> ActivityFilterConditions::decisionCodes(const ActivityFilter& filter) {
    std::vector<std::int64_t> codes;
    if (filter.includeDecisions) {
        for (const Decision& decision : *filter.includeDecisions) codes.push_back(ActivityEventRecord::code(decision));
    }
    // Sorted so that the same decision set always yields the same argument order.
    std::sort(codes.begin(), codes.end());
    return codes;
}

ActivityFilterConditions ActivityFilterConditions::of(const std::optional<ActivityFilter>& filter, bool withDecisions) {
    ActivityFilterConditions where;
    if (!filter) return where;

    if (filter->operations) {
        if (const auto codes = typeCodes(*filter->operations)) {
            where.conditions.push_back("ae.type IN (" + placeholders(codes->size()) + ")");
            for (const std::int64_t code : *codes) where.arguments.emplace_back(code);
        }
    }
    if (filter->processPathPrefix) addPrefix(where, "pi.process_path", *filter->processPathPrefix);
    if (filter->targetPathPrefix) addPrefix(where, "ae.target_path", *filter->targetPathPrefix);
    if (filter->excludeSystemPaths) {
        // These folder prefixes are written into the text, not bound, each followed by "*".
        for (const std::string_view folder : systemProcessPathPrefixes) {
            where.conditions.push_back("pi.process_path NOT GLOB '" + std::string(folder) + "*'");
        }
    }
    // An empty decision set adds no condition, so of alone would let every decision through.
    if (withDecisions && filter->includeDecisions && !filter->includeDecisions->empty()) {
        const auto codes = decisionCodes(*filter);
        where.conditions.push_back("ae.decision IN (" + placeholders(codes.size()) + ")");
        for (const std::int64_t code : codes) where.arguments.emplace_back(code);
    }
    if (filter->startDate) {
        where.conditions.push_back("ae.timestamp >= ?");
        where.arguments.emplace_back(*filter->startDate);
    }
    if (filter->endDate) {
        where.conditions.push_back("ae.timestamp <= ?");
        where.arguments.emplace_back(*filter->endDate);
    }
    if (filter->searchQuery && !filter->searchQuery->empty()) {
        where.conditions.push_back("(pi.process_path LIKE ? ESCAPE '\\' OR ae.target_path LIKE ? ESCAPE '\\')");
        // Wildcards in the search text are escaped and the result wrapped in %, so "a_b" matches
        // only that literal text within either path; the same pattern is bound twice, once per
        // placeholder.
        const std::string pattern = "%" + SqlPatterns::likeEscaped(*filter->searchQuery) + "%";
        where.arguments.emplace_back(pattern);
        where.arguments.emplace_back(pattern);
    }
    // Keeps events that are the first or the latest of some alert occurrence.
    if (filter->alertHistoryOnly) {
        where.conditions.push_back("EXISTS (SELECT 1 FROM alert_occurrences ao "
                                   "WHERE ao.first_activity_event_id = ae.id "
                                   "OR ao.latest_activity_event_id = ae.id)");
    }
    return where;
}

std::string ActivityFilterConditions::joined() const {
    std::string text;
    for (const auto& condition : conditions) {
        if (!text.empty()) text += " AND ";
        text += condition;
    }
    return text;
}

std::string ActivityFilterConditions::whereClause() const {
    // No conditions give no WHERE at all, so the clause can always be appended.
    return conditions.empty() ? std::string() : " WHERE " + joined();
}

} // namespace pellmark
