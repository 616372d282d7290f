/*
 * Decides which stored activity events are alerts and records them as alert groups and
 * occurrences. classify runs a batch in one write transaction and gives each event its own
 * savepoint. classifyOne sends refused suspensions to the fixed tamper-guard reference; any other
 * event needs a rule id whose match is in notify mode and a process that no suppression silences.
 * groupInput builds the group key, upsertGroup creates or advances the group of that key and
 * returns its id, and recordOccurrence extends the group's latest occurrence or opens a new one.
 * Rows the database refuses roll back only their own event; any other failure ends the whole
 * transaction.
 */
#include "daemon/alerts/AlertRepository.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "core/model/PellmarkConstants.hpp"
#include "daemon/alerts/AlertRowReading.hpp"
#include "daemon/alerts/AlertRuleLookup.hpp"
#include "daemon/database/RowDecoding.hpp"
#include "daemon/database/Sql.hpp"

namespace pellmark {

namespace {

const log::Logger& classificationLogger() { return PellmarkConstants::logger("alert-classification"); }

// The columns an alert group is stored under; groupKey joins the other five so one text column can
// carry the group's uniqueness.
struct AlertGroupInput {
    std::string groupKey;
    RuleReference reference;
    AlertProcessIdentity processIdentity;
    std::string targetPattern;
    std::string operation;
    std::string decision;
};

std::string targetPatternText(const PathPattern& pattern) {
    switch (pattern.kind()) {
    case PathPattern::Kind::glob: return "glob:" + pattern.pattern();
    case PathPattern::Kind::regex: return "regex:" + pattern.pattern();
    case PathPattern::Kind::any: break;
    }
    return "glob:*";
}

AlertGroupInput groupInput(const RuleReference& reference, const AlertProcessIdentity& identity,
                           std::string targetPattern, const ActivityEvent& event) {
    AlertGroupInput input{
        .groupKey = {},
        .reference = reference,
        .processIdentity = identity,
        .targetPattern = std::move(targetPattern),
        .operation = std::string(rawValue(fileOperation(event.type))),
        .decision = event.decision.stringValue(),
    };
    // The ASCII unit separator keeps fields from running into each other, so "a"+"bc" and "ab"+"c"
    // give different keys, as long as no field contains this byte.
    constexpr char separator = '\x1f';
    // The key's order is reference, identity kind, identity value, target pattern, operation,
    // decision. Because ON CONFLICT(group_key) matches on this exact text, changing the fields or
    // their order would make new events miss the groups already stored.
    input.groupKey = input.reference.storageKey() + separator + std::string(rawValue(identity.kind)) + separator +
                     identity.value + separator + input.targetPattern + separator + input.operation + separator +
                     input.decision;
    return input;
}

bool isSuppressed(SQLite::Database& db, const RuleReference& reference, const AlertProcessIdentity& identity) {
    // Binds silencingSuppressions in its order: identity kind and value, the global scope, then
    // the rule scope with this reference's key. A missing count reads as zero, so the event is not
    // suppressed.
    const auto count = sql::fetchInteger(db, "    SELECT COUNT(*)\n" + std::string(AlertRowReading::silencingSuppressions),
                                         {rawValue(identity.kind), identity.value, "global_process", "rule_process",
                                          reference.storageKey()});
    return count.value_or(0) > 0;
}

// A group row whose id does not read; its event cannot be recorded.
class DamagedAlertRow : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One statement: a new group, or the existing group of the key moved on to
// this event. Inserting after a separate look-up would fail the whole batch
// whenever a row of the key exists but could not be read.
UUID upsertGroup(SQLite::Database& db, const AlertGroupInput& input, const ActivityEvent& event, Date now) {
    // On conflict only the last-seen time, repeat count, latest event and updated time change, so
    // id, first_seen_at and created_at keep the values of the group's first event. The fresh
    // random id is used only when a row is inserted, and RETURNING gives whichever id the row has.
    SQLite::Statement upsert = sql::prepare(
        db,
        "    INSERT INTO alert_groups\n"
        "    (id, group_key, rule_reference_key, rule_reference_kind, process_identity_kind,\n"
        "     process_identity_value, target_pattern, operation, decision, first_seen_at,\n"
        "     last_seen_at, repeat_count, latest_activity_event_id, created_at, updated_at)\n"
        "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
        "    ON CONFLICT(group_key) DO UPDATE\n"
        "    SET last_seen_at = excluded.last_seen_at,\n"
        "        repeat_count = alert_groups.repeat_count + 1,\n"
        "        latest_activity_event_id = excluded.latest_activity_event_id,\n"
        "        updated_at = excluded.updated_at\n"
        "    RETURNING id",
        {UUID::random(), input.groupKey, input.reference.storageKey(), rawValue(input.reference.kind),
         rawValue(input.processIdentity.kind), input.processIdentity.value, input.targetPattern, input.operation,
         input.decision, event.timestamp, event.timestamp, 1, event.id, now, now});
    // A DamagedAlertRow counts as a row refusal in isRowRefusal, so only this event's savepoint is
    // rolled back.
    if (!upsert.executeStep()) throw DamagedAlertRow("alert group upsert returned no row");
    const SQLite::Column idColumn = upsert.getColumn(0);
    // A non-text id, or text that does not parse as a UUID, leaves no id.
    const auto id = idColumn.isText() ? UUID::fromString(idColumn.getString()) : std::nullopt;
    if (!id) throw DamagedAlertRow("alert group row has an unreadable id");
    return *id;
}

AlertClassificationResult recordOccurrence(SQLite::Database& db, const UUID& groupID, const ActivityEvent& event,
                                           Date now, double quietPeriod) {
    // Picks the group's occurrence with the newest last_seen_at; a group that has no occurrences
    // yet always opens one below.
    SQLite::Statement latest = sql::prepare(db,
                                            "    SELECT id, last_seen_at, repeat_count\n"
                                            "    FROM alert_occurrences\n"
                                            "    WHERE alert_group_id = ?\n"
                                            "    ORDER BY last_seen_at DESC\n"
                                            "    LIMIT 1",
                                            {groupID});
    if (latest.executeStep()) {
        const SQLite::Column idColumn = latest.getColumn(0);
        const auto occurrenceID = idColumn.isText() ? UUID::fromString(idColumn.getString()) : std::nullopt;
        std::optional<Date> lastSeen;
        try {
            lastSeen = RowDecoding::optionalDate(latest, "last_seen_at");
        } catch (const RowDecodingError&) {
            // Unreadable: the occurrence cannot be extended; a new one opens.
        }
        // With the default quiet period of 7200, a last event at t=1000 is extended by an event at
        // t=8199 (gap 7199) but not by one at t=8200 (gap 7200 is not less). An event older than
        // the last one gives a negative gap and always extends.
        if (occurrenceID && lastSeen && event.timestamp.timeIntervalSince(*lastSeen) < quietPeriod) {
            // A stored count that is not an integer restarts at 1 instead of failing the event.
            const std::int64_t count = latest.getColumn(2).isInteger() ? latest.getColumn(2).getInt64() + 1 : 1;
            // Finishes the SELECT before the UPDATE writes on the same connection.
            latest.reset();
            sql::execute(db,
                         "    UPDATE alert_occurrences\n"
                         "    SET last_seen_at = ?,\n"
                         "        repeat_count = ?,\n"
                         "        latest_activity_event_id = ?,\n"
                         "        updated_at = ?\n"
                         "    WHERE id = ?",
                         {event.timestamp, count, event.id, now, *occurrenceID});
            // The occurrence already existed, so it is reported as not new and not suppressed,
            // with the incremented count.
            return AlertClassificationResult{event.id, groupID, *occurrenceID, false, false, count};
        }
    }
    // Also needed when a row was found but could not be extended; it does nothing when the SELECT
    // found no row.
    latest.reset();
    const UUID occurrenceID = UUID::random();
    // A new occurrence starts and ends on this event with count 1 and no notification delivery
    // recorded yet.
    sql::execute(db,
                 "    INSERT INTO alert_occurrences\n"
                 "    (id, alert_group_id, first_activity_event_id, latest_activity_event_id,\n"
                 "     first_seen_at, last_seen_at, repeat_count, notification_delivered_at,\n"
                 "     created_at, updated_at)\n"
                 "    VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)",
                 {occurrenceID, groupID, event.id, event.id, event.timestamp, event.timestamp, 1, now, now});
    return AlertClassificationResult{event.id, groupID, occurrenceID, true, false, 1};
}

// Refusals the database makes on account of one event's rows, as opposed to
// failures of the database itself (I/O, a full disk, a busy lock).
bool isRowRefusal(const std::exception& error) {
    if (dynamic_cast<const DamagedAlertRow*>(&error) != nullptr) return true;
    if (dynamic_cast<const RowDecodingError*>(&error) != nullptr) return true;
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error)) {
        // SQLite extended result codes keep the primary code in the low byte, so masking maps e.g.
        // SQLITE_CONSTRAINT_UNIQUE to SQLITE_CONSTRAINT. Busy, I/O and full-disk codes fall
        // through to false, and classify rethrows them.
        return (sqlite->getErrorCode() & 0xff) == SQLITE_CONSTRAINT ||
               (sqlite->getErrorCode() & 0xff) == SQLITE_MISMATCH;
    }
    return false;
}

} // namespace

const RuleReference& AlertRepository::tamperGuardReference() {
    // A function-local static is built once, on first use, and C++ makes that initialisation
    // thread-safe.
    static const RuleReference reference = RuleReference::systemRule("tamper-suspend-guard");
    return reference;
}

// quietPeriod is compared with Date::timeIntervalSince results, so it is in that function's units.
// clock gives the created and updated times, while event timestamps give the seen times.
AlertRepository::AlertRepository(std::shared_ptr<DatabaseManager> databaseManager, double quietPeriod,
                                 std::function<Date()> clock)
    : databaseManager_(std::move(databaseManager)), quietPeriod_(quietPeriod), clock_(std::move(clock)) {}

std::vector<AlertClassificationResult> AlertRepository::classify(const std::vector<ActivityEvent>& events) {
    // Returns before write, so an empty batch opens no transaction.
    if (events.empty()) return {};
    // Everything below shares one write transaction. A rethrown error leaves the lambda, and then
    // no event of the batch is stored.
    return databaseManager_->write([&](SQLite::Database& db) {
        std::vector<AlertClassificationResult> results;
        for (const ActivityEvent& event : events) {
            // The same savepoint name is reused for every event; this works because each one is
            // released before the next opens.
            db.exec("SAVEPOINT alert_event");
            try {
                // A non-alert event gives no result, but its savepoint is still released.
                if (auto result = classifyOne(db, event)) results.push_back(std::move(*result));
                db.exec("RELEASE alert_event");
            } catch (const std::exception& error) {
                // ROLLBACK TO undoes only this event's rows but keeps the savepoint open. The
                // RELEASE after it closes it, so the next event's savepoint does not nest inside
                // this one.
                db.exec("ROLLBACK TO alert_event");
                db.exec("RELEASE alert_event");
                // Database failures propagate and abort the batch; only row refusals are absorbed
                // here.
                if (!isRowRefusal(error)) throw;
                skippedEventCount_.fetch_add(1);
                classificationLogger().error("Alert rows refused for event {}; event left without an alert: {}",
                               event.id.uuidString(), error.what());
            }
        }
        return results;
    });
}

std::optional<AlertClassificationResult> AlertRepository::classifyOne(SQLite::Database& db,
                                                                      const ActivityEvent& event) {
    // The same identity is used for the suppression check and the group key, so a suppression
    // matches only the identity kind that strongest picks.
    const AlertProcessIdentity identity = AlertProcessIdentity::strongest(event);
    if (event.type == ESEventType::authSuspendDenied) {
        // Every refused suspension is recorded; suppressions do not apply.
        const auto input = groupInput(tamperGuardReference(), identity, "glob:*", event);
        // A single now is shared by the group upsert and the occurrence, so both rows carry the
        // same created and updated times.
        const Date now = clock_();
        return recordOccurrence(db, upsertGroup(db, input, event, now), event, now, quietPeriod_);
    }
    const auto& ruleID = event.source.ruleId();
    // An event decided without a rule gives no result.
    if (!ruleID) return std::nullopt;
    const auto match = AlertRuleLookup::match(db, *ruleID);
    // A missing rule, or a rule whose mode in force is anything but notify, gives no result.
    if (!match || match->alertMode != RuleAlertMode::notify) return std::nullopt;
    if (isSuppressed(db, match->reference, identity)) {
        // A suppressed alert is reported with no group or occurrence and count 0, and nothing is
        // written for it.
        return AlertClassificationResult{event.id, std::nullopt, std::nullopt, false, true, 0};
    }
    const auto input = groupInput(match->reference, identity, targetPatternText(match->rule.targetPattern), event);
    const Date now = clock_();
    return recordOccurrence(db, upsertGroup(db, input, event, now), event, now, quietPeriod_);
}

} // namespace pellmark
