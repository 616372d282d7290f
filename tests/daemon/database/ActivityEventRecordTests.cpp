/*
 * Round-trips activity events through the flat record that the activity store writes and reads,
 * both in memory and through two joined tables. ActivityEventRecord::from flattens an event into
 * numeric codes and nullable columns, fromRow reads a joined row back, and toActivityEvent turns
 * the record into an event, or into nothing when a column cannot be used. StoredRow drives the
 * database side: store inserts one identity row and one event row, set overwrites a column with a
 * raw SQL value, and read selects them joined, so each test calls store before set or read.
 */
#include <gtest/gtest.h>

#include "daemon/database/ActivityEventRecord.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/Sql.hpp"

using namespace pellmark;

namespace {

// fromString returns an optional; these literals are well-formed UUIDs, so it is dereferenced
// without a check.
const UUID eventId = *UUID::fromString("1F0C2B44-7E55-4B1C-9D0A-6A1B2C3D4E5F");
const UUID ruleId = *UUID::fromString("2A3B4C5D-6E7F-4081-92A3-B4C5D6E7F809");

// Deferred deny with a rule source, so the expected codes are decision 4, source 1 with ruleId as
// the rule id, and type 4 for authRename; the signer type is set so the first test can show it
// does not survive storage.
ActivityEvent sampleEvent() {
    return ActivityEvent{
        .id = eventId,
        .type = ESEventType::authRename,
        .processPath = "/usr/bin/ssh",
        .targetPath = "/home/ann/.ssh/id_ed25519",
        .timestamp = Date::fromUnix(1740832496.789),
        .decision = Decision::deferred(ImmediateAction::deny),
        .processInfo = ProcessInfo{4242, 1, "org.debian.openssh-client.ssh", "TEAM", SignerType::appleSystem},
        .source = DecisionSource::rule(ruleId),
    };
}

// The joined row as the activity store writes and reads it; `overrides`
// replaces event columns with raw SQL values after the insert.
class StoredRow {
public:
    StoredRow() : manager_(std::make_unique<DatabaseManager>()) {}

    void store(const ActivityEventRecord& record) {
        // The identity row goes in first because the event insert links to it through
        // last_insert_rowid(); with the statements swapped, process_identity_id would name some
        // other row or none.
        manager_->write([&](SQLite::Database& db) {
            // signing_id_key and team_id_key get the fixed value 'k'; read selects only
            // process_path, signing_id and team_id, so those keys are never checked.
            sql::execute(db,
                         "INSERT INTO process_identities (process_path, signing_id, team_id, signing_id_key, "
                         "team_id_key) VALUES (?, ?, ?, 'k', 'k')",
                         {record.processPath, record.signingId, record.teamId});
            sql::execute(db,
                         "INSERT INTO activity_events (id, type, process_identity_id, target_path, pid, ppid, uid, "
                         "decision, decision_source_type, decision_source_rule_id, timestamp) "
                         "VALUES (?, ?, last_insert_rowid(), ?, ?, ?, ?, ?, ?, ?, ?)",
                         {record.id, record.type, record.targetPath, record.pid, record.ppid, record.uid,
                          record.decision, record.decisionSourceType, record.decisionSourceRuleId,
                          record.timestamp});
        });
    }

    void set(const std::string& column, const SqlArgument& value) {
        manager_->write([&](SQLite::Database& db) {
            // There is no WHERE clause, so every row changes, which here is the single stored
            // event. The column name is spliced into the SQL text, so it must be an
            // activity_events column.
            sql::execute(db, "UPDATE activity_events SET " + column + " = ?", {value});
        });
    }

    ActivityEventRecord read() {
        return manager_->read([](SQLite::Database& db) {
            // The column order must match what fromRow reads, and the inner join drops an event
            // whose identity row is missing.
            SQLite::Statement row(db, "SELECT ae.id, ae.type, pi.process_path, ae.target_path, ae.timestamp, "
                                      "ae.decision, ae.pid, ae.ppid, ae.uid, pi.signing_id, pi.team_id, "
                                      "ae.decision_source_type, ae.decision_source_rule_id "
                                      "FROM activity_events ae JOIN process_identities pi "
                                      "ON pi.id = ae.process_identity_id");
            // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used inside a
            // lambda that returns a value.
            EXPECT_TRUE(row.executeStep());
            return ActivityEventRecord::fromRow(row);
        });
    }

    // Gives nullopt when some column cannot form an event, as
    // RowsThatCannotBecomeEventsGiveNothing relies on.
    std::optional<ActivityEvent> readEvent() { return read().toActivityEvent(); }

private:
    std::unique_ptr<DatabaseManager> manager_;
};

} // namespace

TEST(ActivityEventRecordTests, EventSurvivesTheTablesButTheSignerType) {
    StoredRow row;
    row.store(ActivityEventRecord::from(sampleEvent()));
    ActivityEvent expected = sampleEvent();
    // No column stores the signer type, so it reads back empty while the rest of the process info
    // survives.
    expected.processInfo->signerType.reset();
    EXPECT_EQ(row.readEvent(), expected);
    // The uid column reads back NULL for this event.
    EXPECT_EQ(row.read().uid, std::nullopt);
}

TEST(ActivityEventRecordTests, StoresTheCodes) {
    struct Case {
        Decision decision;
        DecisionSource source;
        std::int64_t decisionCode;
        std::int64_t sourceCode;
        bool hasRuleId;
    };
    // Decision codes run 1 to 4 (allow, deny, deferred allow, deferred deny). Source codes run 1
    // to 6 in the order rule, globalRule, categoryDefault, failOpen, protectionPaused,
    // tamperGuard. Only the two rule sources carry a rule id.
    const Case cases[] = {
        {Decision::allow(), DecisionSource::rule(ruleId), 1, 1, true},
        {Decision::deny(), DecisionSource::globalRule(ruleId), 2, 2, true},
        {Decision::deferred(ImmediateAction::allow), DecisionSource::categoryDefault(), 3, 3, false},
        {Decision::deferred(ImmediateAction::deny), DecisionSource::failOpen(), 4, 4, false},
        {Decision::allow(), DecisionSource::protectionPaused(), 1, 5, false},
        {Decision::deny(), DecisionSource::tamperGuard(), 2, 6, false},
    };
    for (const auto& c : cases) {
        ActivityEvent event = sampleEvent();
        event.decision = c.decision;
        event.source = c.source;
        // Without process info every process column is empty, and the single expression below
        // checks all five at once.
        event.processInfo.reset();
        const auto record = ActivityEventRecord::from(event);
        EXPECT_EQ(record.decision, c.decisionCode);
        EXPECT_EQ(record.decisionSourceType, c.sourceCode);
        EXPECT_EQ(record.decisionSourceRuleId.has_value(), c.hasRuleId);
        EXPECT_EQ(record.type, 4);
        EXPECT_EQ(record.id, "1F0C2B44-7E55-4B1C-9D0A-6A1B2C3D4E5F");
        EXPECT_FALSE(record.pid || record.ppid || record.signingId || record.teamId || record.uid);
        // This round trip runs without a database, so the conversion from record to event is
        // checked on its own.
        EXPECT_EQ(record.toActivityEvent(), event);
    }
}

TEST(ActivityEventRecordTests, ReadsOlderTextFormsOfTheCodes) {
    struct Case {
        const char* column;
        SqlArgument stored;
        std::int64_t (*reader)(const SQLite::Statement&);
        std::int64_t expected;
    };
    // typeCode accepts integer text with at most one leading sign and nothing else, so '+-2', a
    // trailing space, a word, text beyond the 64-bit range, and even a REAL 2.0 all give -1.
    // Decision and source names must match exactly, case included, and a blob gives -1.
    const Case cases[] = {
        {"type", "3", ActivityEventRecord::typeCode, 3},
        {"type", "+2", ActivityEventRecord::typeCode, 2},
        {"type", "-7", ActivityEventRecord::typeCode, -7},
        {"type", "+-2", ActivityEventRecord::typeCode, -1},
        {"type", "3 ", ActivityEventRecord::typeCode, -1},
        {"type", "open", ActivityEventRecord::typeCode, -1},
        {"type", "99999999999999999999", ActivityEventRecord::typeCode, -1},
        {"type", 2.0, ActivityEventRecord::typeCode, -1},
        {"decision", "deferred:deny", ActivityEventRecord::decisionCode, 4},
        {"decision", "allow", ActivityEventRecord::decisionCode, 1},
        {"decision", "Allow", ActivityEventRecord::decisionCode, -1},
        {"decision", Bytes{1}, ActivityEventRecord::decisionCode, -1},
        {"decision_source_type", "globalRule", ActivityEventRecord::decisionSourceCode, 2},
        {"decision_source_type", "tamperGuard", ActivityEventRecord::decisionSourceCode, 6},
        {"decision_source_type", "policy", ActivityEventRecord::decisionSourceCode, -1},
    };
    for (const auto& c : cases) {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
        // Binding the value as `SELECT ? AS column` yields a one-column row that keeps the bound
        // storage class, so each reader sees text, real or blob exactly as a stored column would
        // hold it.
        SQLite::Statement row = sql::prepare(db, std::string("SELECT ? AS ") + c.column, {c.stored});
        ASSERT_TRUE(row.executeStep());
        EXPECT_EQ(c.reader(row), c.expected) << c.column;
    }
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    SQLite::Statement noColumns(db, "SELECT 1 AS other");
    ASSERT_TRUE(noColumns.executeStep());
    // A row without the named column also gives -1.
    EXPECT_EQ(ActivityEventRecord::decisionCode(noColumns), -1);
}

TEST(ActivityEventRecordTests, RowsThatCannotBecomeEventsGiveNothing) {
    // Each case breaks one column of an otherwise valid row: a decision outside 1 to 4, a type
    // outside 0 to 5 or not numeric, a source outside 1 to 6, no rule id although the sample's
    // source is a rule, a rule id that is not a UUID, and an id one character short.
    const std::pair<const char*, SqlArgument> unusable[] = {
        {"decision", 0},
        {"decision", 5},
        {"decision", -1},
        {"type", 6},
        {"type", -1},
        {"type", "not a number"},
        {"decision_source_type", 0},
        {"decision_source_type", 7},
        {"decision_source_rule_id", nullptr},
        {"decision_source_rule_id", "not-a-uuid"},
        {"id", "1F0C2B44-7E55-4B1C-9D0A-6A1B2C3D4E5"},
    };
    for (const auto& [column, value] : unusable) {
        // A fresh database for each case, so every broken column is seen alone.
        StoredRow row;
        row.store(ActivityEventRecord::from(sampleEvent()));
        row.set(column, value);
        EXPECT_EQ(row.readEvent(), std::nullopt) << column;
    }
}

TEST(ActivityEventRecordTests, LenientConversions) {
    StoredRow row;
    row.store(ActivityEventRecord::from(sampleEvent()));
    // Source 3 is categoryDefault, which takes no rule id, so the stored rule id is ignored rather
    // than rejected.
    row.set("decision_source_type", 3);
    row.set("target_path", nullptr);
    // A NULL ppid makes the whole process info absent, not just its ppid.
    row.set("ppid", nullptr);
    // A lowercase id still parses, and turning the event back into a record gives the uppercase
    // form checked below.
    row.set("id", "1f0c2b44-7e55-4b1c-9d0a-6a1b2c3d4e5f");
    row.set("decision", "deferred:deny");
    // Text codes are still read: '3' is authUnlink, and 'deferred:deny' is decision code 4.
    row.set("type", "3");
    // Timestamp 0 reads as the Unix epoch.
    row.set("timestamp", 0);
    const auto event = row.readEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->source, DecisionSource::categoryDefault());
    EXPECT_EQ(event->targetPath, "");
    EXPECT_EQ(event->processInfo, std::nullopt);
    EXPECT_EQ(event->id, eventId);
    EXPECT_EQ(ActivityEventRecord::from(*event).id, "1F0C2B44-7E55-4B1C-9D0A-6A1B2C3D4E5F");
    EXPECT_EQ(event->decision, Decision::deferred(ImmediateAction::deny));
    EXPECT_EQ(event->type, ESEventType::authUnlink);
    EXPECT_EQ(event->timestamp, Date::fromUnix(0));

    StoredRow global;
    global.store(ActivityEventRecord::from(sampleEvent()));
    // A text source name keeps the stored rule id, giving globalRule(ruleId).
    global.set("decision_source_type", "globalRule");
    EXPECT_EQ(global.readEvent()->source, DecisionSource::globalRule(ruleId));
}
