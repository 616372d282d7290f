/*
 * Converts between activity events and their stored rows. from and the code overloads turn an
 * event into integer codes. fromRow reads a joined row by column name, reading the three code
 * columns leniently so that integer and older text forms both decode and anything else becomes -1.
 * toActivityEvent maps the codes back and gives up on the whole event when any code or required id
 * fails.
 */
#include "daemon/database/ActivityEventRecord.hpp"

#include <sqlite3.h>

#include <charconv>

#include "daemon/database/RowDecoding.hpp"

namespace pellmark {

namespace {

// The code column's value as an integer, or its text for the older forms.
template <class FromText>
std::int64_t lenientCode(const SQLite::Statement& row, std::string_view column, FromText fromText) {
    // A column absent from the row's result yields -1, not an error.
    const auto index = RowDecoding::columnIndex(row, column);
    if (!index) return -1;
    const SQLite::Column value = row.getColumn(*index);
    switch (value.getType()) {
    case SQLITE_INTEGER: return value.getInt64();
    // Text the translator cannot read becomes -1, the same as a NULL.
    case SQLITE_TEXT: return fromText(value.getString()).value_or(-1);
    default: return -1;
    }
}

// One or more decimal digits, optionally after one sign, within 64 bits.
std::optional<std::int64_t> decimalText(std::string_view text) {
    std::string number;
    // A '+' is dropped and a '-' kept, since from_chars takes no plus sign: "+42" gives 42, "-7"
    // gives -7.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        if (text.front() == '-') number = "-";
        text.remove_prefix(1);
    }
    // Only one sign is stripped, so "--1" fails here, as do "+", "" and "4a".
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    number += text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Values beyond 64 bits fail in from_chars, so "9223372036854775808" gives nothing.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> decisionText(std::string_view text) {
    // Older decision texts go through the same code() used for writing, so they land on today's
    // codes.
    if (const auto decision = Decision::fromStringValue(text)) return ActivityEventRecord::code(*decision);
    return std::nullopt;
}

std::optional<std::int64_t> sourceText(std::string_view text) {
    // The kind's position plus one, matching code(DecisionSource): the first kind maps to 1.
    if (const auto kind = DecisionSource::kindFromCaseName(text)) return static_cast<std::int64_t>(*kind) + 1;
    return std::nullopt;
}

std::optional<Decision> decisionFromCode(std::int64_t code) {
    switch (code) {
    case 1: return Decision::allow();
    case 2: return Decision::deny();
    case 3: return Decision::deferred(ImmediateAction::allow);
    case 4: return Decision::deferred(ImmediateAction::deny);
    default: return std::nullopt;
    }
}

std::optional<DecisionSource> sourceFromCode(std::int64_t code, const std::optional<UUID>& ruleId) {
    switch (code) {
    // Rule and global-rule sources need a parsed rule id; without one the row has no source and is
    // dropped.
    case 1: return ruleId ? std::optional(DecisionSource::rule(*ruleId)) : std::nullopt;
    case 2: return ruleId ? std::optional(DecisionSource::globalRule(*ruleId)) : std::nullopt;
    case 3: return DecisionSource::categoryDefault();
    case 4: return DecisionSource::failOpen();
    case 5: return DecisionSource::protectionPaused();
    case 6: return DecisionSource::tamperGuard();
    default: return std::nullopt;
    }
}

} // namespace

std::int64_t ActivityEventRecord::code(Decision decision) {
    switch (decision.kind()) {
    case Decision::Kind::allow: return 1;
    case Decision::Kind::deny: return 2;
    case Decision::Kind::deferred: break;
    }
    // A deferred decision's code follows its outcome: 3 when allowed, 4 otherwise.
    return decision.isAllowedOutcome() ? 3 : 4;
}

// Relies on the kind enumerators being in stored order from 0, so kind 0 is stored as 1.
std::int64_t ActivityEventRecord::code(const DecisionSource& source) { return static_cast<std::int64_t>(source.kind()) + 1; }

ActivityEventRecord ActivityEventRecord::from(const ActivityEvent& event) {
    ActivityEventRecord record;
    record.id = event.id.uuidString();
    record.type = rawValue(event.type);
    record.processPath = event.processPath;
    record.targetPath = event.targetPath;
    record.timestamp = event.timestamp;
    record.decision = code(event.decision);
    if (event.processInfo) {
        record.pid = event.processInfo->pid;
        record.ppid = event.processInfo->ppid;
        record.signingId = event.processInfo->signingId;
        record.teamId = event.processInfo->teamId;
    }
    record.decisionSourceType = code(event.source);
    // Only a source that carries a rule id gets the id text.
    if (const auto& ruleId = event.source.ruleId()) record.decisionSourceRuleId = ruleId->uuidString();
    return record;
}

std::int64_t ActivityEventRecord::typeCode(const SQLite::Statement& row) {
    return lenientCode(row, "type", decimalText);
}

std::int64_t ActivityEventRecord::decisionCode(const SQLite::Statement& row) {
    return lenientCode(row, "decision", decisionText);
}

std::int64_t ActivityEventRecord::decisionSourceCode(const SQLite::Statement& row) {
    return lenientCode(row, "decision_source_type", sourceText);
}

ActivityEventRecord ActivityEventRecord::fromRow(const SQLite::Statement& row) {
    ActivityEventRecord record;
    record.id = RowDecoding::string(row, "id");
    record.type = typeCode(row);
    record.processPath = RowDecoding::string(row, "process_path");
    record.targetPath = RowDecoding::optionalString(row, "target_path");
    record.timestamp = RowDecoding::date(row, "timestamp");
    record.decision = decisionCode(row);
    record.pid = RowDecoding::optionalInt32(row, "pid");
    record.ppid = RowDecoding::optionalInt32(row, "ppid");
    record.uid = RowDecoding::optionalInt32(row, "uid");
    record.signingId = RowDecoding::optionalString(row, "signing_id");
    record.teamId = RowDecoding::optionalString(row, "team_id");
    record.decisionSourceType = decisionSourceCode(row);
    record.decisionSourceRuleId = RowDecoding::optionalString(row, "decision_source_rule_id");
    return record;
}

std::optional<ActivityEvent> ActivityEventRecord::toActivityEvent() const {
    const auto uuid = UUID::fromString(id);
    // Each failing step returns nothing, so one bad field drops the whole event.
    if (!uuid) return std::nullopt;
    const auto eventType = enumFromRaw<ESEventType>(type);
    if (!eventType) return std::nullopt;
    const auto eventDecision = decisionFromCode(decision);
    if (!eventDecision) return std::nullopt;
    std::optional<ProcessInfo> processInfo;
    // A process description needs both pid and ppid; with either NULL it is absent even when a
    // signing or team id is stored.
    if (pid && ppid) processInfo = ProcessInfo{*pid, *ppid, signingId, teamId, std::nullopt};
    // An id text that is no UUID becomes absent, which fails rule sources below but not the
    // others.
    const std::optional<UUID> ruleId = decisionSourceRuleId ? UUID::fromString(*decisionSourceRuleId) : std::nullopt;
    const auto source = sourceFromCode(decisionSourceType, ruleId);
    if (!source) return std::nullopt;
    return ActivityEvent{
        .id = *uuid,
        .type = *eventType,
        .processPath = processPath,
        .targetPath = targetPath.value_or(""),
        .timestamp = timestamp,
        .decision = *eventDecision,
        .processInfo = std::move(processInfo),
        .source = *source,
    };
}

} // namespace pellmark
