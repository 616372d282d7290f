// Which stored deferred events a new rule covers, judged the way the rule
// engine judges a live access: globs where "*" stays within one path
// component, signing-identifier patterns with one leading or trailing "*",
// the rule's first identity constraint only, and its signing category.
//
// SQL only narrows the candidates (deferred decisions, event types, literal
// path and identifier prefixes); the decision is made here, in C++. An
// event is never credited to a rule unless the stored facts show that the
// rule matches it: the activity rows keep no code-directory, binary or
// certificate hash and no signer class, so a rule that needs one of those
// covers no stored event.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/model/Rule.hpp"
#include "daemon/database/Sql.hpp"

namespace pellmark::RetroactiveRuleSelection {

// What the candidates query returns for one event.
struct StoredEvent {
    std::int64_t type = 0;
    std::string targetPath;
    std::string processPath;
    std::optional<std::string> signingID;
    std::optional<std::string> teamID;
};

struct Narrowing {
    // Conditions over `activity_events ae` joined with `process_identities
    // pi`, joined with " AND ".
    std::string conditions;
    sql::Arguments arguments;
};

// The SQL narrowing of the rule's candidates; nothing when the rule can
// cover no stored event (a deferred action, an empty target, a
// constraint the stored facts cannot show).
std::optional<Narrowing> narrowing(const Rule& rule);

// Whether the rule covers the candidate.
bool covers(const Rule& rule, const StoredEvent& event);

} // namespace pellmark::RetroactiveRuleSelection
