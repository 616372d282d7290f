// The observed-application batcher over the real profile store and a real
// database file: counting, attribution to known bundles, discoveries, the
// counter write, and what a failing flush puts back.
#include <gtest/gtest.h>

#include "foundation/coding/JsonCoding.hpp"
#include "daemon/ProfileTestSupport.hpp"
#include "daemon/database/DatabaseError.hpp"
#include "daemon/database/ObservedAppBatcher.hpp"
#include "platform/log/LogCapture.hpp"
#include "support/DecisionSamples.hpp"

using namespace pellmark;
using namespace pellmark::testsupport;

namespace {

using pellmark::testing::deferredAllow;
using pellmark::testing::deferredDeny;

// A signature result distinct from the unsigned and valid samples, so the tests can tell which
// observation's result a profile ended up with.
const SignatureValidationResult adHocResult = SignatureValidationResult::adHocSigned();

// Every timestamp is a fixed base plus an offset in seconds, so expected counts and stored times
// follow from the offsets alone: t(100) and t(200) differ by 100 s, which shows as 09:48:20 versus
// 09:50:00 in the stored text.
Date t(double seconds) { return Date::fromUnix(1741600000 + seconds); }

// Builds a profile whose display name and identity value are both `value`, with a random id and
// both timestamps at t(0); the bundle path is absent unless given.
ApplicationProfile profile(IdentityTier tier, const std::string& value, std::optional<std::string> bundlePath = {}) {
    return ApplicationProfile{.id = UUID::random(),
                              .displayName = value,
                              .identityTier = tier,
                              .identityValue = value,
                              .bundlePath = std::move(bundlePath),
                              .createdAt = t(0),
                              .updatedAt = t(0)};
}

// Each test gets its own ProfileWorld, with a profile store over a real database file, and a
// batcher with default bounds over that world.
class ObservedAppBatcherTests : public ::testing::Test {
protected:
    ProfileWorld world;
    // This relies on `world` being declared first: members initialise in declaration order, so
    // make() already sees a constructed store and database manager.
    std::shared_ptr<ObservedAppBatcher> batcher = make();

    // `bound` caps how many applications may have pending counters (make(3) below), and
    // `knownBound` caps the remembered identities and bundle paths (make(1000, 2) below).
    std::shared_ptr<ObservedAppBatcher> make(std::size_t bound = 1000, std::size_t knownBound = 1000) {
        return std::make_shared<ObservedAppBatcher>(world.profiles, world.database.manager, bound, knownBound);
    }

    // Defaults to an allow at t(0) for a program outside any bundle, with no signature result, so
    // most calls name only the identity.
    void observe(IdentityTier tier, const std::string& value, Decision decision = Decision::allow(), double at = 0,
                 const std::string& processPath = "/usr/bin/tool",
                 const std::optional<SignatureValidationResult>& result = std::nullopt) {
        batcher->recordObservation(tier, value, decision, t(at), processPath, result);
    }

    // Runs raw SQL on a new connection to the same file; the tests use it to add or drop triggers
    // that make the store's writes fail.
    void execute(const std::string& text, const sql::Arguments& arguments = {}) {
        auto db = world.database.connection();
        sql::execute(db, text, arguments);
    }

    // total/blocked/allowed first..last [signature JSON] of a stored profile.
    std::string stored(IdentityTier tier, const std::string& value) {
        auto db = world.database.connection();
        // All counters, both dates and the signature JSON are folded into one string, so a whole
        // stored row can be compared in one expectation; NULL dates or results print as 'NULL'.
        SQLite::Statement row = sql::prepare(db,
                                             "SELECT total_event_count || '/' || blocked_count || '/' || allowed_count "
                                             "|| ' ' || ifnull(first_seen_at, 'NULL') || '..' || "
                                             "ifnull(last_seen_at, 'NULL') || ' ' || "
                                             "ifnull(CAST(observed_signature_result_data AS TEXT), 'NULL') "
                                             "FROM application_profiles WHERE identity_tier = ? AND identity_value = ?",
                                             {rawValue(tier), value});
        // An identity with no row yields "no profile" rather than an empty string, so a missing
        // profile cannot pass for an empty one.
        return row.executeStep() ? row.getColumn(0).getString() : "no profile";
    }

    // Only updates of total_event_count are aborted, so inserting new profiles still succeeds
    // while the counter write in a flush throws.
    void refuseCounterWrites() {
        execute("CREATE TRIGGER refuse_counts BEFORE UPDATE OF total_event_count ON application_profiles "
                "BEGIN SELECT RAISE(ABORT, 'counters refused'); END");
    }
};

} // namespace

// Deferred decisions count by the immediate action they carry: deferredAllow counts as allowed and
// deferredDeny as blocked, exactly like plain allow and deny.
TEST_F(ObservedAppBatcherTests, DecisionsCountByWhatTheKernelWasTold) {
    const struct {
        Decision decision;
        std::int64_t blocked, allowed;
    } cases[] = {
        {Decision::allow(), 0, 1}, {Decision::deny(), 1, 0}, {deferredAllow, 0, 1}, {deferredDeny, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decision.stringValue());
        // Each case uses a fresh batcher so the counts of earlier cases do not pile up.
        auto fresh = make();
        fresh->recordObservation(IdentityTier::path, "/usr/bin/tool", c.decision, t(5), "/usr/bin/tool", std::nullopt);
        // The fields are total, blocked, allowed, first seen and last seen; one observation at
        // t(5) gives first and last both t(5).
        EXPECT_EQ(fresh->pendingCounts(IdentityTier::path, "/usr/bin/tool"),
                  (ObservedAppCounts{1, c.blocked, c.allowed, t(5), t(5)}));
    }
}

TEST_F(ObservedAppBatcherTests, AnUnknownIdentityIsDiscoveredOnceWithItsFirstObservation) {
    // The first observation of an unknown identity queues one discovery and records its program
    // path as the future bundle path.
    observe(IdentityTier::teamID, "TEAM1", Decision::deny(), 10, "/opt/a/tool", unsignedResult);
    EXPECT_EQ(batcher->pendingCounts(IdentityTier::teamID, "TEAM1"), (ObservedAppCounts{1, 1, 0, t(10), t(10)}));
    EXPECT_EQ(batcher->pendingDiscoveryCount(), 1u);
    // Observations need not arrive in time order: this one at t(5) lowers the first-seen time,
    // while t(20) below raises the last-seen time, giving {3, 1, 2, t(5), t(20)}.
    observe(IdentityTier::teamID, "TEAM1", Decision::allow(), 5, "/opt/b/other", adHocResult);
    observe(IdentityTier::teamID, "TEAM1", Decision::allow(), 20, "/opt/b/other");
    EXPECT_EQ(batcher->pendingCounts(IdentityTier::teamID, "TEAM1"), (ObservedAppCounts{3, 1, 2, t(5), t(20)}));
    // Repeated observations of the same pending identity add no second discovery.
    EXPECT_EQ(batcher->pendingDiscoveryCount(), 1u);
    // The latest result counts; an observation without one keeps it.
    EXPECT_EQ(batcher->pendingSignatureResult(IdentityTier::teamID, "TEAM1"), adHocResult);

    // The flush creates the profile and writes the merged counters in the same pass, so the new
    // row already holds 3 events.
    batcher->flush();
    const auto created = world.profiles->fetch(IdentityTier::teamID, "TEAM1");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->bundlePath, "/opt/a/tool"); // the first observation's program
    EXPECT_EQ(created->observedSignatureResult, adHocResult);
    EXPECT_EQ(created->totalEventCount, 3);
    EXPECT_EQ(created->firstSeenAt, t(5));
    EXPECT_EQ(created->lastSeenAt, t(20));
    // After the flush the identity is known, so a later observation counts for the stored profile
    // without another discovery.
    EXPECT_TRUE(batcher->isKnownIdentity(IdentityTier::teamID, "TEAM1"));
    EXPECT_EQ(batcher->pendingCount(), 0u);
    EXPECT_EQ(batcher->pendingDiscoveryCount(), 0u);
}

TEST_F(ObservedAppBatcherTests, ProcessesOfAKnownBundleCountForItsIdentity) {
    // The seeded profile claims /opt/Example.app, so any process whose path lies inside that
    // bundle is attributed to team ID X.
    batcher->seedKnownIdentities({profile(IdentityTier::teamID, "X", "/opt/Example.app")});
    observe(IdentityTier::path, "/opt/Example.app", Decision::allow(), 0, "/opt/Example.app/Contents/MacOS/Example");
    // The path-tier identity gets no counters of its own and queues no discovery; its event goes
    // to X instead.
    EXPECT_FALSE(batcher->pendingCounts(IdentityTier::path, "/opt/Example.app"));
    EXPECT_EQ(batcher->pendingCounts(IdentityTier::teamID, "X")->totalEvents, 1);
    EXPECT_EQ(batcher->pendingDiscoveryCount(), 0u);

    // A known identity seen inside a bundle nobody claimed claims it.
    batcher->seedKnownIdentities({profile(IdentityTier::signingID, "com.other")});
    // The bundle is derived from the process path up to its .app component, here /opt/Other.app,
    // which had no owner yet.
    observe(IdentityTier::signingID, "com.other", Decision::allow(), 0, "/opt/Other.app/Contents/MacOS/Other");
    EXPECT_EQ(batcher->knownIdentity("/opt/Other.app"), (IdentityKey{IdentityTier::signingID, "com.other"}));
    // A program outside any bundle neither reads nor changes the bundle map.
    observe(IdentityTier::signingID, "com.other", Decision::allow(), 0, "/usr/local/bin/tool");
    EXPECT_FALSE(batcher->knownIdentity("/usr/local/bin/tool"));
}

// A helper with its own, weaker identity inside the bundle of a profile the
// batcher was not told of: its discovery finds the bundle's profile, and its
// counters must go there rather than to an identity without a row.
TEST_F(ObservedAppBatcherTests, ADiscoveryThatFindsItsBundlesProfileCountsForThatProfile) {
    // The profile is stored but not seeded, so the batcher only finds it through the database
    // during discovery.
    world.profiles->insert(profile(IdentityTier::teamID, "TEAM1", "/opt/App.app"));
    const std::string helper = "/opt/App.app/Contents/MacOS/helper";
    observe(IdentityTier::signingID, "com.app.helper", Decision::deny(), 1, helper);
    batcher->flush();
    // Only the counter prefix is compared; "1/1/0" means the helper's deny landed on the team
    // profile.
    EXPECT_EQ(stored(IdentityTier::teamID, "TEAM1").substr(0, 5), "1/1/0");
    EXPECT_EQ(stored(IdentityTier::signingID, "com.app.helper"), "no profile");
    // Discovery also remembers the bundle's owner, which is why the next helper observation needs
    // no discovery.
    EXPECT_EQ(batcher->knownIdentity("/opt/App.app"), (IdentityKey{IdentityTier::teamID, "TEAM1"}));

    // Later processes of the bundle count there at once.
    observe(IdentityTier::signingID, "com.app.helper", Decision::allow(), 2, helper);
    EXPECT_EQ(batcher->pendingDiscoveryCount(), 0u);
    batcher->flush();
    EXPECT_EQ(stored(IdentityTier::teamID, "TEAM1").substr(0, 5), "2/1/1");
}

// Running ever new programs must not grow what the batcher remembers; what
// it forgets is found again in the database without losing a count.
TEST_F(ObservedAppBatcherTests, KnownIdentitiesAndBundlePathsAreBoundedAndForgettingLosesNoCounts) {
    // With a known-identity bound of 2, remembering a third identity or bundle path evicts the
    // least recently used one.
    batcher = make(1000, 2);
    const auto app = profile(IdentityTier::teamID, "TEAM1", "/opt/App.app");
    world.profiles->insert(app);
    batcher->seedKnownIdentities({app});
    const auto observeApp = [&](const std::string& name) {
        observe(IdentityTier::signingID, "com." + name, Decision::allow(), 1,
                "/opt/" + name + ".app/Contents/MacOS/" + name);
    };
    const IdentityKey one{IdentityTier::signingID, "com.One"};

    observeApp("One");
    // The flush discovers com.One and maps /opt/One.app to it.
    batcher->flush();
    // The seeded application is used again, so One is the least recently used.
    observe(IdentityTier::teamID, "TEAM1", Decision::allow(), 1, "/opt/App.app/Contents/MacOS/App");
    // Two's discovery makes a third entry; One, not the just-used TEAM1, is the one evicted.
    observeApp("Two");
    batcher->flush();
    EXPECT_TRUE(batcher->isKnownIdentity(IdentityTier::teamID, "TEAM1"));
    EXPECT_TRUE(batcher->isKnownIdentity(IdentityTier::signingID, "com.Two"));
    EXPECT_FALSE(batcher->isKnownIdentity(one.tier, one.value));
    EXPECT_EQ(batcher->knownIdentity("/opt/App.app"), (IdentityKey{IdentityTier::teamID, "TEAM1"}));
    EXPECT_FALSE(batcher->knownIdentity("/opt/One.app"));
    // These counters only grow over the test: 1 here, 3 after the two discoveries below.
    EXPECT_EQ(batcher->forgottenIdentityCount(), 1u);
    EXPECT_EQ(batcher->forgottenBundlePathCount(), 1u);

    // A forgotten identity is discovered again: the same profile, counted on.
    const auto firstProfile = world.profiles->fetch(one.tier, one.value);
    ASSERT_TRUE(firstProfile);
    observeApp("One");
    EXPECT_EQ(batcher->pendingDiscoveryCount(), 1u);
    batcher->flush();
    EXPECT_EQ(world.profiles->fetch(one.tier, one.value)->id, firstProfile->id);
    // 2/0/2: the count from the first flush plus this one, so forgetting lost nothing.
    EXPECT_EQ(stored(one.tier, one.value).substr(0, 5), "2/0/2");

    // That pushed out the seeded application's bundle path: a helper of the
    // bundle still counts for its profile.
    EXPECT_FALSE(batcher->knownIdentity("/opt/App.app"));
    observe(IdentityTier::signingID, "com.app.helper", Decision::deny(), 2, "/opt/App.app/Contents/MacOS/helper");
    batcher->flush();
    // 2/1/1 adds the allow observed earlier through TEAM1 and the helper's deny found through the
    // bundle lookup in the database.
    EXPECT_EQ(stored(IdentityTier::teamID, "TEAM1").substr(0, 5), "2/1/1");
    EXPECT_EQ(stored(IdentityTier::signingID, "com.app.helper"), "no profile");
    EXPECT_EQ(batcher->forgottenIdentityCount(), 3u);
    EXPECT_EQ(batcher->forgottenBundlePathCount(), 3u);
}

TEST_F(ObservedAppBatcherTests, SeedingKeepsTheStrongestTierPerBundlePath) {
    const auto team = profile(IdentityTier::teamID, "TEAM1", "/opt/App.app");
    const auto signing = profile(IdentityTier::signingID, "com.app", "/opt/App.app");
    const auto firstPath = profile(IdentityTier::path, "/opt/P.app/a", "/opt/P.app");
    const auto secondPath = profile(IdentityTier::path, "/opt/P.app/b", "/opt/P.app");
    // Seeding in both orders proves the team ID wins the bundle by tier, not by position, while
    // the signing ID stays known as an identity.
    for (const auto& order : {std::vector{team, signing}, std::vector{signing, team}}) {
        auto fresh = make();
        fresh->seedKnownIdentities(order);
        EXPECT_EQ(fresh->knownIdentity("/opt/App.app"), (IdentityKey{IdentityTier::teamID, "TEAM1"}));
        EXPECT_TRUE(fresh->isKnownIdentity(IdentityTier::signingID, "com.app"));
    }
    // Two profiles of the same tier share a bundle; the first one seeded keeps it.
    batcher->seedKnownIdentities({firstPath, secondPath});
    EXPECT_EQ(batcher->knownIdentity("/opt/P.app"), (IdentityKey{IdentityTier::path, "/opt/P.app/a"}));
}

TEST_F(ObservedAppBatcherTests, DiscoveredProfilesAreNamedFromTheirPath) {
    const struct {
        IdentityTier tier;
        const char* value;
        const char* processPath;
        const char* name;
        const char* bundlePath;
    } cases[] = {
        {IdentityTier::signingID, "com.example.tool", "/opt/ExampleTool.app/Contents/MacOS/ExampleTool", "tool",
         "/opt/ExampleTool.app"},
        {IdentityTier::teamID, "TEAM2", "/opt/ExampleTool.app/Contents/MacOS/ExampleTool", "ExampleTool",
         "/opt/ExampleTool.app"},
        {IdentityTier::path, "/usr/local/bin/tool", "/usr/local/bin/tool", "tool", "/usr/local/bin/tool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case gets its own database so a profile created by one case cannot make the next
        // one already known.
        ProfileWorld separate;
        auto fresh = std::make_shared<ObservedAppBatcher>(separate.profiles, separate.database.manager);
        fresh->recordObservation(c.tier, c.value, Decision::allow(), t(1), c.processPath, std::nullopt);
        fresh->flush();
        const auto created = separate.profiles->fetch(c.tier, c.value);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->displayName, c.name);
        EXPECT_EQ(created->bundlePath, c.bundlePath);
    }
}

TEST_F(ObservedAppBatcherTests, CountersAddToTheStoredOnes) {
    auto known = profile(IdentityTier::signingID, "com.known");
    world.profiles->insert(known);
    batcher->seedKnownIdentities({known});
    // The stored profile has no seen dates yet, so the first flush takes t(100) and t(200) from
    // the batch.
    observe(IdentityTier::signingID, "com.known", Decision::deny(), 100, "/usr/bin/known", validResult);
    // Without a result this observation keeps validResult as the one to store.
    observe(IdentityTier::signingID, "com.known", Decision::allow(), 200);
    batcher->flush();
    // Empty dates take the pending ones.
    const std::string json = json::encode(validResult);
    EXPECT_EQ(stored(IdentityTier::signingID, "com.known"),
              "2/1/1 2025-03-10 09:48:20.000..2025-03-10 09:50:00.000 " + json);

    // An earlier first time lowers it, a later last time raises it; no
    // result keeps the stored one.
    observe(IdentityTier::signingID, "com.known", Decision::deny(), 50);
    // 4/3/1: both denies add to the stored counts; t(50) lowers first-seen, while t(150) is before
    // the stored t(200) and leaves last-seen.
    observe(IdentityTier::signingID, "com.known", Decision::deny(), 150);
    batcher->flush();
    EXPECT_EQ(stored(IdentityTier::signingID, "com.known"),
              "4/3/1 2025-03-10 09:47:30.000..2025-03-10 09:50:00.000 " + json);
    // A new result replaces the stored one, and t(300) raises last-seen.
    observe(IdentityTier::signingID, "com.known", Decision::allow(), 300, "/usr/bin/known", unsignedResult);
    batcher->flush();
    EXPECT_EQ(stored(IdentityTier::signingID, "com.known"),
              "5/3/2 2025-03-10 09:47:30.000..2025-03-10 09:51:40.000 " + json::encode(unsignedResult));
    // Nothing pending: nothing happens.
    batcher->flush();
}

TEST_F(ObservedAppBatcherTests, AFailingDiscoveryHoldsBackOnlyItsOwnApplication) {
    // The trigger refuses only the insert of identity 'bad', so the other discoveries in the same
    // flush still succeed.
    execute("CREATE TRIGGER refuse_bad BEFORE INSERT ON application_profiles WHEN NEW.identity_value = 'bad' "
            "BEGIN SELECT RAISE(ABORT, 'profile refused'); END");
    auto known = profile(IdentityTier::teamID, "KNOWN");
    world.profiles->insert(known);
    batcher->seedKnownIdentities({known});
    observe(IdentityTier::teamID, "KNOWN", Decision::allow(), 1);
    observe(IdentityTier::teamID, "first", Decision::allow(), 2, "/usr/bin/first");
    observe(IdentityTier::teamID, "bad", Decision::deny(), 3, "/usr/bin/bad", unsignedResult);
    observe(IdentityTier::teamID, "last", Decision::allow(), 4, "/usr/bin/last");

    // The flush throws only after handling every other application.
    EXPECT_THROW(batcher->flush(), DatabaseError);
    // Every other application is created and counted.
    for (const char* value : {"KNOWN", "first", "last"}) {
        EXPECT_EQ(stored(IdentityTier::teamID, value).substr(0, 5), "1/0/1") << value;
        EXPECT_TRUE(batcher->isKnownIdentity(IdentityTier::teamID, value)) << value;
    }
    EXPECT_EQ(stored(IdentityTier::teamID, "bad"), "no profile");
    // Only the refused application stays pending, with its counts and signature result intact for
    // the next flush.
    EXPECT_EQ(batcher->pendingCount(), 1u);
    EXPECT_EQ(batcher->pendingDiscoveryCount(), 1u);
    EXPECT_EQ(batcher->pendingCounts(IdentityTier::teamID, "bad"), (ObservedAppCounts{1, 1, 0, t(3), t(3)}));

    execute("DROP TRIGGER refuse_bad");
    batcher->flush();
    // Once the trigger is gone, the retried discovery stores the counts and unsignedResult from
    // the failed attempt.
    EXPECT_EQ(stored(IdentityTier::teamID, "bad"), "1/1/0 2025-03-10 09:46:43.000..2025-03-10 09:46:43.000 " +
                                                       json::encode(unsignedResult));
}

TEST_F(ObservedAppBatcherTests, AFailedCounterWritePutsTheBatchBackBehindNothingNewer) {
    // While the new profile is being made (the store asks the time), newer
    // observations arrive, one with a newer signature result.
    bool arriveMeanwhile = true;
    // The store reads its clock while making a profile, so this clock doubles as a hook that
    // records a KNOWN observation in the middle of a flush; std::exchange makes it fire only on
    // its first call.
    auto profiles = std::make_shared<ApplicationProfileRepository>(
        world.database.manager, world.validator, world.bundles, [&] {
            if (std::exchange(arriveMeanwhile, false)) {
                observe(IdentityTier::teamID, "KNOWN", Decision::deny(), 5, "/usr/bin/known", validResult);
            }
            return world.now;
        });
    // This batcher writes through the hooked store, while world.profiles below inserts into the
    // same database without the hook.
    batcher = std::make_shared<ObservedAppBatcher>(profiles, world.database.manager);
    auto known = profile(IdentityTier::teamID, "KNOWN");
    world.profiles->insert(known);
    batcher->seedKnownIdentities({known});
    observe(IdentityTier::teamID, "KNOWN", Decision::allow(), 10, "/usr/bin/known", unsignedResult);
    observe(IdentityTier::teamID, "NEW", Decision::deny(), 11, "/usr/bin/new");
    // The trigger goes in after both observations: NEW's insert succeeds, then the counter update
    // fails.
    refuseCounterWrites();

    EXPECT_THROW(batcher->flush(), DatabaseError);
    // Confirms the hook ran, so an observation really arrived during the flush.
    EXPECT_FALSE(arriveMeanwhile);
    // The new profile exists and is known, so it is not discovered again.
    EXPECT_TRUE(batcher->isKnownIdentity(IdentityTier::teamID, "NEW"));
    EXPECT_EQ(batcher->pendingDiscoveryCount(), 0u);
    // The batch's counters merged with those recorded meanwhile.
    EXPECT_EQ(batcher->pendingCounts(IdentityTier::teamID, "KNOWN"), (ObservedAppCounts{2, 1, 1, t(5), t(10)}));
    EXPECT_EQ(batcher->pendingCounts(IdentityTier::teamID, "NEW"), (ObservedAppCounts{1, 1, 0, t(11), t(11)}));
    // The newer signature result is not replaced by the batch's older one.
    EXPECT_EQ(batcher->pendingSignatureResult(IdentityTier::teamID, "KNOWN"), validResult);

    execute("DROP TRIGGER refuse_counts");
    batcher->flush();
    EXPECT_EQ(stored(IdentityTier::teamID, "KNOWN"),
              "2/1/1 2025-03-10 09:46:45.000..2025-03-10 09:46:50.000 " + json::encode(validResult));
    EXPECT_EQ(stored(IdentityTier::teamID, "NEW").substr(0, 5), "1/1/0");
}

// The batcher still holds GONE as known after its row is deleted; flushing writes no counters,
// creates no row and drops the pending entry.
TEST_F(ObservedAppBatcherTests, ADeletedProfileGetsNoCountersAndIsNotMadeAgain) {
    auto known = profile(IdentityTier::teamID, "GONE");
    world.profiles->insert(known);
    batcher->seedKnownIdentities({known});
    world.profiles->deleteProfile(known.id);
    observe(IdentityTier::teamID, "GONE");
    batcher->flush();
    EXPECT_EQ(stored(IdentityTier::teamID, "GONE"), "no profile");
    EXPECT_EQ(batcher->pendingCount(), 0u);
}

TEST_F(ObservedAppBatcherTests, WhileWritesFailOnlyTheNewestApplicationsAreKept) {
    // Captures log messages at info level and above, so the two observed-apps messages can be
    // checked in order at the end.
    log::LogCapture capture(log::LogLevel::info);
    // At most 3 applications may have pending counters.
    batcher = make(3);
    auto known = profile(IdentityTier::teamID, "KEPT");
    world.profiles->insert(known);
    batcher->seedKnownIdentities({known});
    refuseCounterWrites();
    for (int i = 0; i < 4; ++i) {
        const std::string tool = "/usr/bin/tool" + std::to_string(i);
        // Four distinct path-tier tools plus KEPT make five applications; with a bound of 3 the
        // two oldest, tool0 and tool1, lose their single observations.
        observe(IdentityTier::path, tool, Decision::allow(), i, tool);
    }
    observe(IdentityTier::teamID, "KEPT", Decision::deny(), 9);
    // The second KEPT observation merges into an entry that already exists, so nothing more is
    // dropped.
    observe(IdentityTier::teamID, "KEPT", Decision::deny(), 9);
    EXPECT_EQ(batcher->pendingCount(), 3u);
    EXPECT_EQ(batcher->droppedObservationCount(), 2u);
    // The failing flush still creates the pending tools, but every counter stays pending.
    EXPECT_THROW(batcher->flush(), DatabaseError);
    EXPECT_EQ(batcher->pendingCount(), 3u);
    EXPECT_EQ(batcher->pendingDiscoveryCount(), 0u); // the remaining tools were created
    execute("DROP TRIGGER refuse_counts");
    batcher->flush();
    // 2/2/0 shows that the newest application kept both denies through the failure.
    EXPECT_EQ(stored(IdentityTier::teamID, "KEPT").substr(0, 5), "2/2/0");
    EXPECT_EQ(capture.messages("observed-apps"),
              (std::vector<std::string>{
                  "3 applications pending while writes fail: dropping the counters of the oldest",
                  "Application counters are written again; 2 observations were dropped while writes failed"}));
}

TEST_F(ObservedAppBatcherTests, PeriodicFlushEveryFiveSeconds) {
    ManualExecutor executor;
    // Flushes every 5 s on virtual time, so advancing the manual executor decides exactly when a
    // flush runs.
    auto loop = batcher->startPeriodicFlush(executor, virtualSleep(executor), 5.0);
    observe(IdentityTier::path, "/usr/bin/tool");
    // 1 ms short of the period nothing has been flushed yet.
    executor.advance(std::chrono::milliseconds(4999));
    EXPECT_EQ(batcher->pendingCount(), 1u);
    executor.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(batcher->pendingCount(), 0u);
    EXPECT_EQ(stored(IdentityTier::path, "/usr/bin/tool").substr(0, 5), "1/0/1");
    // Releasing the batcher and advancing again runs the loop with no batcher left; asking it to
    // stop and advancing once more lets it end.
    batcher.reset();
    executor.advance(std::chrono::seconds(10));
    loop.request_stop();
    executor.advance(std::chrono::seconds(10));
}
