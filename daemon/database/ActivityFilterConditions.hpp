// An activity filter as SQL: the conditions of a WHERE clause over
// `activity_events ae` joined with `process_identities pi`, and their
// arguments in order. Every value from the filter is bound; only constant
// codes and patterns are written into the texts.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/ActivityFilter.hpp"
#include "core/model/SystemProcessFolders.hpp"
#include "daemon/database/Sql.hpp"

namespace pellmark {

struct ActivityFilterConditions {
    std::vector<std::string> conditions;
    sql::Arguments arguments;

    // Folders of the system's own programs, hidden by `excludeSystemPaths`.
    static constexpr const auto& systemProcessPathPrefixes = systemProcessFolders;

    // A filter with an empty operation set, an empty decision set or an
    // empty search text lets nothing through; an absent field never does.
    static bool matchesNothing(const std::optional<ActivityFilter>& filter);

    // The filter's conditions in a fixed order; without `withDecisions` the
    // decision condition is left out (the per-decision query selects by
    // decision in each branch instead).
    static ActivityFilterConditions of(const std::optional<ActivityFilter>& filter, bool withDecisions = true);

    // The stored codes of the filter's decisions, ascending.
    static std::vector<std::int64_t> decisionCodes(const ActivityFilter& filter);

    // " WHERE " and the conditions joined with " AND ", or nothing.
    std::string whereClause() const;
    // The conditions joined with " AND ".
    std::string joined() const;
};

} // namespace pellmark
