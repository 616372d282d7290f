// Writing activity through the store into a real database file: the stored
// form of every field, shared process identities and their cache, and
// batches that fail as a whole or lose only the events the database refuses.
#include <gtest/gtest.h>

#include <map>

#include "daemon/ActivityTestSupport.hpp"
#include "daemon/database/ActivityRepository.hpp"
#include "daemon/database/DatabaseError.hpp"

using namespace pellmark;
using namespace pellmark::testsupport;

namespace {

class ActivityWritingTests : public ::testing::Test {
protected:
    FileDatabase database;
    ActivityRepository activity{database.manager};

    // Counts rows through a new connection to the same database file, optionally filtered by a raw
    // SQL condition.
    std::int64_t rows(const std::string& table, const std::string& where = "") {
        auto db = database.connection();
        return countRows(db, table, where);
    }

    // Refuses inserts of events with the given target path.
    void refuseTarget(const std::string& target) {
        // The trigger aborts the insert with the message "target refused", which later tests look
        // for in error texts and rejection reasons.
        auto db = database.connection();
        sql::execute(db,
                     "CREATE TRIGGER refuse_target BEFORE INSERT ON activity_events WHEN NEW.target_path = '" +
                         target + "' BEGIN SELECT RAISE(ABORT, 'target refused'); END");
    }
};

} // namespace

TEST_F(ActivityWritingTests, StoredRowCarriesEveryFieldInItsCodedForm) {
    const UUID rule = *UUID::fromString("11111111-2222-3333-4444-555555555555");
    const ActivityEvent event = makeEvent({.processPath = "/usr/bin/scp",
                                           .targetPath = "/home/alice/.ssh/config",
                                           .type = ESEventType::authRename,
                                           .decision = Decision::deferred(ImmediateAction::deny),
                                           .unixSeconds = 1741600000.25,
                                           .processInfo = ProcessInfo{.pid = 77,
                                                                      .ppid = 7,
                                                                      .signingId = "org.debian.openssh-client.scp",
                                                                      .teamId = "TEAM1",
                                                                      .signerType = SignerType::appleSystem},
                                           .source = DecisionSource::globalRule(rule)});
    // A single insert writes both the event row and the process identity row joined below.
    activity.insert(event);

    auto db = database.connection();
    SQLite::Statement row(db, "SELECT ae.id, ae.type, ae.target_path, ae.pid, ae.ppid, ae.uid, ae.decision, "
                              "ae.decision_source_type, ae.decision_source_rule_id, ae.timestamp, pi.process_path, "
                              "pi.signing_id, pi.team_id, pi.signing_id_key, pi.team_id_key "
                              "FROM activity_events ae JOIN process_identities pi ON pi.id = ae.process_identity_id");
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getString(), event.id.uuidString());
    // Enums are stored as integers: authRename as 4, a deferred deny as 4 and a global-rule source
    // as 2.
    EXPECT_EQ(row.getColumn(1).getInt(), 4);
    EXPECT_EQ(row.getColumn(2).getString(), "/home/alice/.ssh/config");
    EXPECT_EQ(row.getColumn(3).getInt(), 77);
    EXPECT_EQ(row.getColumn(4).getInt(), 7);
    EXPECT_TRUE(row.getColumn(5).isNull());
    EXPECT_EQ(row.getColumn(6).getInt(), 4);
    EXPECT_EQ(row.getColumn(7).getInt(), 2);
    EXPECT_EQ(row.getColumn(8).getString(), "11111111-2222-3333-4444-555555555555");
    // The fractional second is kept to milliseconds, so .25 is written as ".250".
    EXPECT_EQ(row.getColumn(9).getString(), "2025-03-10 09:46:40.250");
    EXPECT_EQ(row.getColumn(10).getString(), "/usr/bin/scp");
    EXPECT_EQ(row.getColumn(11).getString(), "org.debian.openssh-client.scp");
    EXPECT_EQ(row.getColumn(12).getString(), "TEAM1");
    // Key columns prefix a present identifier with "1:". The next test shows "0:" with nothing
    // after it for a missing one, so an absent and a present identifier never share a key text.
    EXPECT_EQ(row.getColumn(13).getString(), "1:org.debian.openssh-client.scp");
    EXPECT_EQ(row.getColumn(14).getString(), "1:TEAM1");
    // Exactly one event was joined to one identity row.
    EXPECT_FALSE(row.executeStep());

    // Read back, the signer class is gone (it is not stored); the rest is equal.
    ActivityEvent expected = event;
    expected.processInfo->signerType = std::nullopt;
    // Apart from the signer class, the event read back equals the input, rule id and fractional
    // time included.
    EXPECT_EQ(activity.query(std::nullopt, std::nullopt, std::nullopt), std::vector{expected});
}

TEST_F(ActivityWritingTests, ProcessIdentitiesAreSharedAndKeyedByNonEmptyIdentifiers) {
    // Six events map to four identity rows. No process info, empty strings and absent identifiers
    // all land on the ssh row with no identifiers. Two teams under one signing id make two rows,
    // and scp with no process info gets its own row.
    activity.insertBatch({
        makeEvent({.processInfo = std::nullopt}),
        makeEvent({.processInfo = signedBy("", "")}),        // empty identifiers: the row of missing ones
        makeEvent({.processInfo = signedBy(std::nullopt, std::nullopt)}),
        makeEvent({.processInfo = signedBy("id", "TEAM1")}),
        makeEvent({.processInfo = signedBy("id", "TEAM2")}), // another team: another row
        makeEvent({.processPath = "/usr/bin/scp", .processInfo = std::nullopt}),
    });
    EXPECT_EQ(rows("activity_events"), 6);
    EXPECT_EQ(rows("process_identities"), 4);
    // The cache holds one entry per identity row written.
    EXPECT_EQ(activity.processIdentityCache().size(), 4u);
    EXPECT_EQ(rows("process_identities", "process_path = '/usr/bin/ssh' AND signing_id IS NULL AND team_id IS NULL "
                                         "AND signing_id_key = '0:' AND team_id_key = '0:'"),
              1);
    // Only the two events without process info lack pid and ppid, and no event here stores a uid.
    EXPECT_EQ(rows("activity_events", "pid IS NULL AND ppid IS NULL"), 2);
    EXPECT_EQ(rows("activity_events", "uid IS NOT NULL"), 0);
}

TEST_F(ActivityWritingTests, IdentityRowsOfAnEarlierRunAreFoundAndCached) {
    activity.insert(makeEvent({.processInfo = signedBy("id", "TEAM1")}));
    // A new store, as after a restart: its cache is empty.
    ActivityRepository restarted(database.manager);
    // The restarted store finds the earlier identity row in the database instead of adding a
    // second one, and caches it once for both events.
    restarted.insertBatch({makeEvent({.processInfo = signedBy("id", "TEAM1")}),
                           makeEvent({.processInfo = signedBy("id", "TEAM1")})});
    EXPECT_EQ(rows("process_identities"), 1);
    EXPECT_EQ(rows("activity_events"), 3);
    EXPECT_EQ(restarted.processIdentityCache().size(), 1u);
    // Copies share the cache.
    ActivityRepository copy = restarted;
    // Copies hold the same cache object, so an id cached through one store is seen by the other.
    EXPECT_EQ(&copy.processIdentityCache(), &restarted.processIdentityCache());
}

TEST_F(ActivityWritingTests, AFailedBatchStoresNothingAndLeavesTheCacheAlone) {
    refuseTarget("/poison");
    try {
        // The first event's new process path would add an identity row before the second event is
        // refused. The whole batch rolls back, and that row's id must not stay cached, where it
        // would name a row that no longer exists.
        activity.insertBatch({makeEvent({.processPath = "/usr/bin/new"}), makeEvent({.targetPath = "/poison"})});
        FAIL() << "the batch was stored";
    } catch (const DatabaseError& error) {
        // The failure is reported as a failed query of the write, with the trigger's message in
        // its text.
        EXPECT_EQ(error.kind(), DatabaseError::Kind::queryFailed);
        EXPECT_EQ(error.subject(), "write");
        EXPECT_NE(std::string(error.what()).find("target refused"), std::string::npos) << error.what();
    }
    EXPECT_EQ(rows("activity_events"), 0);
    EXPECT_EQ(rows("process_identities"), 0);
    EXPECT_EQ(activity.processIdentityCache().size(), 0u);
    // The store still works after the failure, and an empty batch must not throw.
    activity.insertBatch({});
}

TEST_F(ActivityWritingTests, IsolatingWriteLeavesOutOnlyTheRefusedEvents) {
    refuseTarget("/poison");
    const ActivityEvent good = makeEvent();
    const ActivityEvent duplicate = good; // the key refuses a second row with the same id
    // Indexes are positions in the input batch: 1 is refused by the trigger and 3 by the key on
    // id, while 0 and 2 are stored.
    const auto rejected = activity.insertBatchIsolatingRejected(
        {good, makeEvent({.targetPath = "/poison"}), makeEvent({.processPath = "/usr/bin/scp"}), duplicate});
    ASSERT_EQ(rejected.size(), 2u);
    EXPECT_EQ(rejected[0].index, 1u);
    EXPECT_NE(rejected[0].reason.find("target refused"), std::string::npos) << rejected[0].reason;
    EXPECT_EQ(rejected[1].index, 3u);
    EXPECT_NE(rejected[1].reason.find("UNIQUE"), std::string::npos) << rejected[1].reason;
    EXPECT_EQ(rows("activity_events"), 2);

    // A batch the database refuses entirely is a failed write: nothing stays.
    EXPECT_THROW(activity.insertBatchIsolatingRejected(
                     {makeEvent({.processPath = "/usr/bin/other", .targetPath = "/poison"})}),
                 DatabaseError);
    // Neither the refused event nor an identity row for its new process path remains.
    EXPECT_EQ(rows("activity_events"), 2);
    EXPECT_EQ(rows("process_identities", "process_path = '/usr/bin/other'"), 0);
}

// File names are bytes: ones that are not UTF-8 are stored and read back
// as they came, and two that differ in such a byte stay two.
TEST_F(ActivityWritingTests, NamesThatAreNotUtf8AreStoredAndReadBackIntact) {
    const Decision deferred = Decision::deferred(ImmediateAction::allow);
    const ActivityEvent own =
        makeEvent({.processPath = "/opt/\xFF/tool", .targetPath = "/home/alice/secret\xFF", .decision = deferred});
    const ActivityEvent other =
        makeEvent({.processPath = "/opt/\xFE/tool", .targetPath = "/home/alice/secret\xFE", .decision = deferred});
    activity.insertBatch({own, other});
    EXPECT_EQ(rows("process_identities"), 2);

    std::map<UUID, ActivityEvent> stored;
    for (const ActivityEvent& event : activity.query(std::nullopt, std::nullopt, std::nullopt)) {
        stored.emplace(event.id, event);
    }
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.at(own.id).processPath, own.processPath);
    EXPECT_EQ(stored.at(own.id).targetPath, own.targetPath);
    EXPECT_EQ(stored.at(other.id).processPath, other.processPath);
    EXPECT_EQ(stored.at(other.id).targetPath, other.targetPath);

    // The glob is built from one target's raw bytes. It must take only that event, not the other,
    // which differs in one byte.
    const Rule rule{.id = UUID::random(), .targetPattern = PathPattern::glob(own.targetPath), .action = Decision::deny()};
    EXPECT_EQ(activity.applyRuleRetroactively(rule), 1);
    for (const ActivityEvent& event : activity.query(std::nullopt, std::nullopt, std::nullopt)) {
        // The other event keeps its deferred allow, so the byte difference was respected.
        EXPECT_EQ(event.decision, event.id == own.id ? Decision::deny() : deferred) << event.targetPath;
    }
}

// Running ever more programs must not grow the cache without end; a program
// whose id was dropped gets the same identity row when it is seen again.
TEST_F(ActivityWritingTests, TheIdentityCacheIsBoundedAndADroppedIdIsFoundAgain) {
    // An identity cache that holds at most two entries.
    ActivityRepository small(database.manager, 2);
    const auto identityIDOf = [&](const std::string& path) {
        auto db = database.connection();
        return sql::fetchInteger(db, "SELECT id FROM process_identities WHERE process_path = ?", {path});
    };
    const auto eventIdentityIDs = [&](const std::string& path) {
        auto db = database.connection();
        SQLite::Statement rowsOf(db, "SELECT DISTINCT ae.process_identity_id FROM activity_events ae "
                                     "JOIN process_identities pi ON pi.id = ae.process_identity_id "
                                     "WHERE pi.process_path = ?");
        rowsOf.bind(1, path);
        std::vector<std::int64_t> ids;
        while (rowsOf.executeStep()) ids.push_back(rowsOf.getColumn(0).getInt64());
        return ids;
    };

    // Four distinct paths pass through a two-entry cache, so the third and fourth inserts each
    // evict one entry: two evictions.
    for (const char* path : {"/usr/bin/a", "/usr/bin/b", "/usr/bin/c", "/usr/bin/d"}) {
        small.insert(makeEvent({.processPath = path}));
    }
    EXPECT_EQ(small.processIdentityCache().size(), 2u);
    EXPECT_EQ(small.processIdentityCache().evictionCount(), 2u);

    const auto first = identityIDOf("/usr/bin/a");
    ASSERT_TRUE(first);
    // Path a was evicted, so the store must find its row in the database rather than add one. That
    // leaves four identity rows, the same id for a, and every a event on it. Caching it again
    // evicts another entry, the third eviction.
    small.insert(makeEvent({.processPath = "/usr/bin/a"}));
    EXPECT_EQ(rows("process_identities"), 4);
    EXPECT_EQ(identityIDOf("/usr/bin/a"), first);
    EXPECT_EQ(eventIdentityIDs("/usr/bin/a"), std::vector<std::int64_t>{*first});
    EXPECT_EQ(rows("activity_events"), 5);
    EXPECT_EQ(small.processIdentityCache().evictionCount(), 3u);
}
