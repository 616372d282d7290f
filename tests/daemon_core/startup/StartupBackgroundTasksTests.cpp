// The repairs made at every start, on a real database file: profiles for
// the bundles path rules name, rule identities brought in line with their
// profiles, display names read again from the bundles, and the lines each
// job logs, failures included.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/ProfileTestSupport.hpp"
#include "daemon/StartupBackgroundTasks.hpp"
#include "platform/log/LogCapture.hpp"

namespace pellmark::startup_background_tasks_tests {
namespace {


class StartupBackgroundTasksTests : public ::testing::Test {
protected:
    testsupport::ProfileWorld world;
    ApplicationProfileRepository& profiles = *world.profiles;
    PathRuleRepository pathRules{world.database.manager};
    const Date later = Date::fromUnix(1741700000);
    const std::function<Date()> clock = [this] { return later; };
    log::LogCapture capture;

    std::vector<std::string> lines() const { return capture.messages("daemon"); }

    void execute(const std::string& text) {
        auto db = world.database.connection();
        sql::execute(db, text);
    }
    // The database refuses the statement for rows the condition picks, as
    // a full disk or a damaged page would.
    void refuse(const std::string& event, const std::string& table, const std::string& condition) {
        execute("CREATE TRIGGER refuse_" + table + " BEFORE " + event + " ON " + table + " WHEN " + condition +
                " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    }
    std::int64_t profileCount() {
        auto db = world.database.connection();
        return testsupport::countRows(db, "application_profiles");
    }

    PathRule storeRule(IdentityTier tier, const std::string& value, std::optional<UUID> profileID = std::nullopt) {
        const PathRule rule{.id = UUID::random(),
                            .profileID = profileID,
                            .targetPattern = PathPattern::glob("/home/*/.ssh/**"),
                            .operation = FileOperation::read,
                            .action = Decision::deferred(ImmediateAction::deny),
                            .source = RuleSource::mdm,
                            .signingCategory = SigningCategory::thirdPartySigned,
                            .identityTier = tier,
                            .identityValue = value,
                            .alertMode = RuleAlertMode::notify,
                            .createdAt = Date::fromUnix(100),
                            .updatedAt = Date::fromUnix(200)};
        pathRules.insert(rule);
        return rule;
    }
    ApplicationProfile storeProfile(const std::string& name, IdentityTier tier, const std::string& value,
                                    std::optional<std::string> bundlePath = std::nullopt) {
        const ApplicationProfile profile{.id = UUID::random(),
                                         .displayName = name,
                                         .identityTier = tier,
                                         .identityValue = value,
                                         .bundlePath = std::move(bundlePath),
                                         .createdAt = Date::fromUnix(100),
                                         .updatedAt = Date::fromUnix(200)};
        profiles.insert(profile);
        return profile;
    }
};

// ---- Profile backfill

TEST_F(StartupBackgroundTasksTests, BackfillNeedsNothingForTheGlobalRuleAndOtherTiers) {
    // The global "*" path rule and a signing-ID rule both count as needing no new profile. So
    // backfill logs only the "all rules have profiles" line and adds no rows.
    storeRule(IdentityTier::path, "*");
    storeRule(IdentityTier::signingID, "com.example.tool");
    // The count is taken after the rules are stored, and the world may already hold seeded
    // profiles. So the check compares against this starting count, not against zero.
    const std::int64_t before = profileCount();
    backfillProfiles(pathRules, profiles);
    EXPECT_EQ(lines(), std::vector<std::string>{"Profile backfill: all rules have profiles"});
    EXPECT_EQ(profileCount(), before);
}

// Two rules point into one bundle, one at its main executable and one at a helper under Contents.
// Backfill turns both into the same bundle path, so the summary reads "1 profiles for 1 paths" and
// only one row is added. That row is named after the bundle.
TEST_F(StartupBackgroundTasksTests, BackfillEnsuresOneProfilePerBundle) {
    const std::string editor = world.bundle("Editor");
    world.unsignedProgram(editor);
    storeRule(IdentityTier::path, testsupport::ProfileWorld::executableOf(editor));
    storeRule(IdentityTier::path, editor + "/Contents/Helpers/indexer");
    const std::int64_t before = profileCount();
    backfillProfiles(pathRules, profiles);
    EXPECT_EQ(lines(), std::vector<std::string>{"Profile backfill: ensured 1 profiles for 1 paths"});
    EXPECT_EQ(profileCount(), before + 1);
    // The new profile is found by its bundle path, not by the executable path the rule named. This
    // shows backfill stores the bundle, not the rule's own path.
    const auto made = profiles.fetchByBundlePath(editor);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->displayName, "Editor");
}

TEST_F(StartupBackgroundTasksTests, BackfillLeavesBundlesThatHaveAProfileAlone) {
    const std::string editor = world.bundle("Editor");
    // This profile is already bound to the bundle, with a team identity of its own.
    storeProfile("Editor", IdentityTier::teamID, "ABCDE12345", editor);
    storeRule(IdentityTier::path, testsupport::ProfileWorld::executableOf(editor));
    const std::int64_t before = profileCount();
    backfillProfiles(pathRules, profiles);
    EXPECT_EQ(lines(), std::vector<std::string>{"Profile backfill: all rules have profiles"});
    // Zero signing lookups shows the existing profile is found before any signing information is
    // asked for. A bundle with a profile costs no lookup at all.
    EXPECT_EQ(world.signing->lookups(), 0u);
    EXPECT_EQ(profileCount(), before);
}

TEST_F(StartupBackgroundTasksTests, BackfillGoesOnAfterAPathThatFailsAndCountsSuccessesOnly) {
    const std::string refused = world.program("bin/refused");
    const std::string tool = world.program("bin/tool");
    world.unsignedProgram(refused);
    world.unsignedProgram(tool);
    storeRule(IdentityTier::path, refused);
    storeRule(IdentityTier::path, tool);
    // The trigger refuses only the insert for the first program. The second program's insert goes
    // through on the same run.
    refuse("INSERT", "application_profiles", "NEW.bundle_path = '" + refused + "'");
    backfillProfiles(pathRules, profiles);
    const auto logged = lines();
    // There are two lines: one failure for the refused path, then the summary. No line is logged
    // for the path that succeeded.
    ASSERT_EQ(logged.size(), 2u);
    // The per-path failure line has the form "failed for <path>: <error>". The error text is the
    // database's own message from RAISE, which the next check finds.
    EXPECT_TRUE(logged[0].starts_with("Profile backfill: failed for " + refused + ": ")) << logged[0];
    EXPECT_NE(logged[0].find("refused by the test"), std::string::npos) << logged[0];
    // The summary counts only the one profile actually ensured, but all two paths it tried. The
    // failing path did not stop the loop.
    EXPECT_EQ(logged[1], "Profile backfill: ensured 1 profiles for 2 paths");
    EXPECT_TRUE(profiles.fetchByBundlePath(tool));
    EXPECT_FALSE(profiles.fetchByBundlePath(refused));
}

// ---- Rule identity reconciliation

TEST_F(StartupBackgroundTasksTests, ReconciliationGivesEachBoundRuleItsProfilesIdentity) {
    // One profile uses the signing-ID tier and the other the path tier.
    const ApplicationProfile signing = storeProfile("Signed", IdentityTier::signingID, "com.example.signed");
    const ApplicationProfile byPath = storeProfile("Tool", IdentityTier::path, "/usr/bin/tool");
    // This rule is bound to the signing profile but stored with an outdated team identity.
    const PathRule teamRule = storeRule(IdentityTier::teamID, "OLDTEAM", signing.id);
    // This rule is bound to the path-tier profile, so after reconciliation it takes the path tier
    // too. The log still counts it as a "non-path" rule, so the count goes by the rule's stored
    // tier before the change.
    const PathRule hashRule = storeRule(IdentityTier::certificateHash, "ab01", byPath.id);

    // The clock always returns `later`, so every rewritten rule gets exactly that updatedAt.
    reconcileRuleIdentities(pathRules, profiles, clock);

    EXPECT_EQ(lines(), std::vector<std::string>{"Rule identity reconciliation: updated 2 non-path rule(s)"});
    // The fields hold references to what storeRule and storeProfile returned. The expected rule is
    // the stored one with only tier, value and updatedAt replaced. Any other field the job touched
    // would make the comparison fail.
    const struct {
        const PathRule& stored;
        const ApplicationProfile& profile;
    } cases[] = {{teamRule, signing}, {hashRule, byPath}};
    for (const auto& c : cases) {
        PathRule expected = c.stored;
        expected.identityTier = c.profile.identityTier;
        expected.identityValue = c.profile.identityValue;
        expected.updatedAt = later;
        EXPECT_EQ(pathRules.fetch(c.stored.id), expected) << c.profile.displayName;
    }
}

// Each of the four rules is skipped for a different reason. Unlike backfill, reconciliation logs
// nothing at all when it changes nothing.
TEST_F(StartupBackgroundTasksTests, ReconciliationLeavesRulesItHasNoReasonToChange) {
    const ApplicationProfile signing = storeProfile("Signed", IdentityTier::signingID, "com.example.signed");
    const ApplicationProfile gone = storeProfile("Gone", IdentityTier::teamID, "GONE");
    // The list covers these cases: a path-tier rule even when bound to a profile of another tier,
    // an unbound rule, a rule already equal to its profile, and a rule whose profile row no longer
    // exists.
    const std::vector<PathRule> untouched{
        storeRule(IdentityTier::path, "/usr/bin/other", signing.id),           // path tier
        storeRule(IdentityTier::teamID, "NOPROFILE"),                          // bound to none
        storeRule(IdentityTier::signingID, "com.example.signed", signing.id), // already equal
        storeRule(IdentityTier::teamID, "ORPHAN", gone.id),                    // profile deleted
    };
    // Deleted on a connection without foreign keys, so the rule stays.
    execute("DELETE FROM application_profiles WHERE id = '" + gone.id.uuidString() + "'");

    reconcileRuleIdentities(pathRules, profiles, clock);

    EXPECT_TRUE(lines().empty());
    // Each rule is compared with its full stored value, including updatedAt 200. So even a rewrite
    // with the same tier and value would be caught.
    for (const PathRule& rule : untouched) EXPECT_EQ(pathRules.fetch(rule.id), rule) << rule.identityValue;
}

// There are four rules bound to one signing profile, and the trigger refuses the update of the
// third only.
TEST_F(StartupBackgroundTasksTests, ReconciliationEndsAtTheFirstRuleItCannotStore) {
    const ApplicationProfile signing = storeProfile("Signed", IdentityTier::signingID, "com.example.signed");
    std::vector<PathRule> rules;
    for (const char* team : {"T1", "T2", "T3", "T4"}) rules.push_back(storeRule(IdentityTier::teamID, team, signing.id));
    // The trigger matches on the new row's id. Only that rule's update is refused, and the others
    // would go through if reached.
    refuse("UPDATE", "path_rules", "NEW.id = '" + rules[2].id.uuidString() + "'");

    reconcileRuleIdentities(pathRules, profiles, clock);

    const auto logged = lines();
    ASSERT_EQ(logged.size(), 1u);
    // Only the failure line is logged. No summary follows, because the job stops at the refused
    // update.
    EXPECT_TRUE(logged[0].starts_with("Rule identity reconciliation failed: ")) << logged[0];
    EXPECT_NE(logged[0].find("refused by the test"), std::string::npos) << logged[0];
    // The expected tiers assume rules are visited in the order they were stored. The first two
    // were updated and kept, the third was refused, and the fourth was never reached.
    const std::vector<IdentityTier> tiers{IdentityTier::signingID, IdentityTier::signingID, IdentityTier::teamID,
                                          IdentityTier::teamID};
    for (std::size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(pathRules.fetch(rules[i].id).value().identityTier, tiers[i]) << "rule " << i + 1;
    }
}

// Each round builds its own world with one table dropped, so the fixture's database stays whole.
// Either missing table must end the job with a single failure line.
TEST_F(StartupBackgroundTasksTests, ReconciliationEndsWhenAStoreCannotBeRead) {
    // The seeded self-protection rules are bound to a profile: the job reads
    // it for each of them.
    for (const char* table : {"path_rules", "application_profiles"}) {
        SCOPED_TRACE(table);
        // This is a fresh world per table, because a dropped table cannot be restored for the next
        // round.
        testsupport::ProfileWorld broken;
        const PathRuleRepository brokenRules{broken.database.manager};
        auto db = broken.database.connection();
        sql::execute(db, std::string("DROP TABLE ") + table);
        // The capture is shared with the fixture, so it is cleared before each round. Otherwise
        // the second round would also see the first round's line.
        capture.clear();
        reconcileRuleIdentities(brokenRules, *broken.profiles, clock);
        const auto logged = lines();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(logged[0].starts_with("Rule identity reconciliation failed: ")) << logged[0];
    }
}

// ---- Display name refresh

TEST_F(StartupBackgroundTasksTests, RefreshRenamesProfilesWhoseBundleNowGivesAnotherName) {
    // This bundle's display-name entry differs from the stored "Old Name", so the profile is
    // renamed to it.
    const std::string named = world.bundle("Named");
    world.bundles->addBundle(Bundle(named, {{"CFBundleDisplayName", "Nicely Named"}}));
    const std::string writer = world.bundle("Writer");
    const std::string same = world.bundle("Same");
    const ApplicationProfile renamed = storeProfile("Old Name", IdentityTier::teamID, "TEAM1", named);
    // This profile's bundle is named Writer. Yet the expected new name is "scribe", matching the
    // end of its signing ID, so for a signing-ID profile the name follows the identity, not the
    // folder.
    const ApplicationProfile bySigning = storeProfile("Writer", IdentityTier::signingID, "com.example.scribe", writer);
    // The bundle gives "Same", which equals the stored name. So there is no update and no log
    // line.
    const ApplicationProfile unchanged = storeProfile("Same", IdentityTier::teamID, "TEAM2", same);
    // This profile has no bundle path, so the refresh has nothing to read for it and leaves it as
    // stored.
    const ApplicationProfile withoutBundle = storeProfile("No Bundle", IdentityTier::path, "/usr/bin/nobundle");

    refreshProfileDisplayNames(profiles, *world.bundles, clock);

    // There is one line per rename, then a summary that counts only the two renamed profiles.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "Display name refresh: 'Old Name' → 'Nicely Named'",
                           "Display name refresh: 'Writer' → 'scribe'",
                           "Display name refresh: updated 2 profiles",
                       }));
    // Each case gives the name and updatedAt expected after the run. Only renamed profiles move to
    // `later`, while identity and bundle path must stay as stored for all four.
    const struct {
        const ApplicationProfile& profile;
        std::string name;
        Date updatedAt;
    } cases[] = {
        {renamed, "Nicely Named", later},
        {bySigning, "scribe", later},
        {unchanged, "Same", unchanged.updatedAt},
        {withoutBundle, "No Bundle", withoutBundle.updatedAt},
    };
    for (const auto& c : cases) {
        const auto stored = profiles.fetch(c.profile.id);
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->displayName, c.name);
        EXPECT_EQ(stored->updatedAt, c.updatedAt) << c.name;
        EXPECT_EQ(stored->identityValue, c.profile.identityValue) << c.name;
        EXPECT_EQ(stored->bundlePath, c.profile.bundlePath) << c.name;
    }
}

// The three bundles all give names different from the stored ones. So without the trigger all
// three would be renamed.
TEST_F(StartupBackgroundTasksTests, RefreshEndsAtTheFirstProfileItCannotStore) {
    const std::string first = world.bundle("First");
    const std::string second = world.bundle("Second");
    const std::string third = world.bundle("Third");
    storeProfile("A old", IdentityTier::teamID, "TEAM1", first);
    const ApplicationProfile refused = storeProfile("B old", IdentityTier::teamID, "TEAM2", second);
    const ApplicationProfile notReached = storeProfile("C old", IdentityTier::teamID, "TEAM3", third);
    // The trigger refuses only the update of the second profile.
    refuse("UPDATE", "application_profiles", "NEW.id = '" + refused.id.uuidString() + "'");

    refreshProfileDisplayNames(profiles, *world.bundles, clock);

    const auto logged = lines();
    // There are two lines: the first rename, then the failure. No summary is logged, and the third
    // profile is not tried.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "Display name refresh: 'A old' → 'First'");
    EXPECT_TRUE(logged[1].starts_with("Display name refresh failed: ")) << logged[1];
    // B keeps its old name because its update was refused. C keeps its old name because the job
    // stopped before reaching it, which relies on profiles being visited in stored order.
    EXPECT_EQ(profiles.fetch(refused.id)->displayName, "B old");
    EXPECT_EQ(profiles.fetch(notReached.id)->displayName, "C old");
}

// ---- Both tasks

TEST_F(StartupBackgroundTasksTests, AFailedJobNeverKeepsTheNextFromRunning) {
    // The bundle gives "Renamed", so the refresh has work to do even though the rules table is
    // gone.
    const std::string renamedBundle = world.bundle("Renamed");
    storeProfile("Old", IdentityTier::teamID, "TEAM1", renamedBundle);
    // Both backfill and reconciliation read path_rules, so dropping it makes both fail. The
    // refresh reads only profiles and still runs.
    execute("DROP TABLE path_rules");
    // This is built over the same database manager, so the repositories see the dropped table.
    const Repositories repositories = Repositories::over(world.database.manager, world.validator, world.bundles);

    runStartupBackgroundTasks(repositories, *world.bundles, clock);

    const auto logged = lines();
    // The four lines come in the order the jobs run: backfill, reconciliation, then refresh. The
    // backfill line here is "Profile backfill failed:", a whole-job failure, unlike the per-path
    // "failed for" line.
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_TRUE(logged[0].starts_with("Profile backfill failed: ")) << logged[0];
    EXPECT_TRUE(logged[1].starts_with("Rule identity reconciliation failed: ")) << logged[1];
    EXPECT_EQ(logged[2], "Display name refresh: 'Old' → 'Renamed'");
    EXPECT_EQ(logged[3], "Display name refresh: updated 1 profiles");
}

// The pack is stored under a name with no catalog descriptor, so the audit can only report it.
TEST_F(StartupBackgroundTasksTests, ThePackAuditReportsUnderTheEffectivePolicyCategory) {
    const Repositories repositories = Repositories::over(world.database.manager, world.validator, world.bundles);
    repositories.appliedProtectionPacks->insert(AppliedProtectionPack::make(
        std::nullopt, "retired-pack", "/home/alice/.retired", AppliedProtectionPackSource::setup, Date::fromUnix(0),
        std::nullopt));
    auditStoredPacksAtStartup(repositories);
    // The audit's line goes to the "effective-policy" log category. Nothing goes to "daemon",
    // which the fixture's lines() reads.
    EXPECT_EQ(capture.messages("effective-policy"),
              std::vector<std::string>{"auditStoredPacks: pack has no catalog descriptor — cannot enforce: retired-pack"});
    EXPECT_TRUE(lines().empty());
}

} // namespace
} // namespace pellmark::startup_background_tasks_tests
