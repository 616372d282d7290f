// One activity row joined with its process identity: the event columns of
// `activity_events` plus the process path, signing identifier and team
// identifier of `process_identities`. The activity store builds one from
// each event before inserting it, and turns each row its queries return
// back into an event; rows that cannot be converted are left out.
//
// Stored codes: `type` is the event type's number (0 to 5); `decision` is
// 1 allow, 2 deny, 3 deferred-allow, 4 deferred-deny; `decision_source_type`
// is 1 rule, 2 global rule (both with the rule's id), 3 category default,
// 4 fail-open, 5 protection paused, 6 tamper guard. Older releases wrote
// the code columns as text; those texts are still read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Statement.h>

#include "core/model/ActivityEvent.hpp"

namespace pellmark {

struct ActivityEventRecord {
    std::string id;
    std::int64_t type = -1;
    std::string processPath;
    std::optional<std::string> targetPath;
    Date timestamp;
    std::int64_t decision = -1;
    std::optional<std::int32_t> pid;
    std::optional<std::int32_t> ppid;
    // Never set from an event.
    std::optional<std::int32_t> uid;
    std::optional<std::string> signingId;
    std::optional<std::string> teamId;
    std::int64_t decisionSourceType = -1;
    std::optional<std::string> decisionSourceRuleId;

    // The joined row's column names, in field order.
    static constexpr std::array<std::string_view, 13> columnNames = {
        "id",  "type",       "process_path", "target_path", "timestamp",            "decision",
        "pid", "ppid",       "uid",          "signing_id",  "team_id",              "decision_source_type",
        "decision_source_rule_id",
    };

    static ActivityEventRecord from(const ActivityEvent& event);
    // Decodes a joined row by column name. Throws RowDecodingError when id,
    // process_path or timestamp is missing, NULL or unreadable.
    static ActivityEventRecord fromRow(const SQLite::Statement& row);
    // The event of this row, or nothing when a code is out of range, the id
    // is no UUID text, or a rule source has no valid rule id. The signer
    // type of the process description is not stored and comes back absent.
    std::optional<ActivityEvent> toActivityEvent() const;

    // Lenient readers of the code columns: an integer as it is, an older
    // text form translated, anything else (NULL, real, blob, unknown text,
    // a missing column) -1.
    static std::int64_t typeCode(const SQLite::Statement& row);
    static std::int64_t decisionCode(const SQLite::Statement& row);
    static std::int64_t decisionSourceCode(const SQLite::Statement& row);

    static std::int64_t code(Decision decision);
    static std::int64_t code(const DecisionSource& source);

    bool operator==(const ActivityEventRecord&) const = default;
};

} // namespace pellmark
