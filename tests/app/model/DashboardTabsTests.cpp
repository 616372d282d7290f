/*
 * Checks the dashboard's tab logic and its rule helpers. It covers which tabs a process group
 * appears in, given its event counts and any pending decision stamped on it. It also covers how
 * raw filter values map to tabs and activity queries, how row differences are worked out for a
 * filtered tab, and which pending events a set of path rules settles. Finally it checks how
 * recorded paths become literal patterns and how rules are bound to application profiles. The
 * helpers build groups and rules with fresh ids, so each test sets only the fields it checks.
 */
#include <gtest/gtest.h>

#include "app/model/ActivityEventFactory.hpp"
#include "app/model/StandInDaemonConnection.hpp"
#include "app/dashboard/DashboardTabs.hpp"
#include "app/dashboard/LiteralPathPattern.hpp"
#include "app/dashboard/ProfileBinding.hpp"
#include "app/dashboard/RuleCoverage.hpp"
#include "core/policy/GlobMatcher.hpp"

using namespace pellmark;
using pellmark::apptest::deferredAllow;
using pellmark::apptest::deferredDeny;
using pellmark::apptest::makeEvent;

namespace {

// Builds one group holding the given numbers of allowed, blocked, pending-allow and pending-deny
// events, all against the same target. The index restarts for each kind, so indices repeat across
// kinds.
std::shared_ptr<ProcessActivityGroup> groupOf(std::string path, int allowed, int blocked, int pendingAllow = 0,
                                              int pendingDeny = 0) {
    std::vector<ActivityEvent> events;
    for (int i = 0; i < allowed; ++i) events.push_back(makeEvent(path, "/a", i, Decision::allow()));
    for (int i = 0; i < blocked; ++i) events.push_back(makeEvent(path, "/a", i, Decision::deny()));
    for (int i = 0; i < pendingAllow; ++i) events.push_back(makeEvent(path, "/a", i, deferredAllow));
    for (int i = 0; i < pendingDeny; ++i) events.push_back(makeEvent(path, "/a", i, deferredDeny));
    return std::make_shared<ProcessActivityGroup>(std::move(path), std::move(events));
}

// Lists, in the order of allDashboardFilters, every tab in which filtering keeps the single group.
std::vector<DashboardFilter> tabsListing(const std::shared_ptr<ProcessActivityGroup>& group,
                                         const PendingDecisionMap& pending) {
    std::vector<DashboardFilter> tabs;
    for (const auto tab : allDashboardFilters) {
        if (!filterGroups({group}, tab, pending).empty()) tabs.push_back(tab);
    }
    return tabs;
}

using enum DashboardFilter;

TEST(DashboardTabsTest, TabMembershipByCountsAndByStamp) {
    const auto mixed = groupOf("/p", 2, 3);
    // With no stamp, 2 allowed and 3 blocked events put the group in both decided tabs. There are
    // no deferred events, so it is not in the pending tab.
    EXPECT_EQ(tabsListing(mixed, {}), (std::vector{all, blocked, allowed}));
    // A stamp whose source tab is pending keeps the group in the pending tab and takes it out of
    // both decided tabs.
    EXPECT_EQ(tabsListing(mixed, {{"/p", {Decision::deny(), pending}}}), (std::vector{all, pending}));
    EXPECT_EQ(tabsListing(mixed, {{"/p", {Decision::allow(), std::nullopt}}}), (std::vector{all, allowed}));
    // A stamp that is itself deferred places the group in no tab but all.
    EXPECT_EQ(tabsListing(mixed, {{"/p", {deferredAllow, std::nullopt}}}), (std::vector{all}));
    // Filtering with an empty pending map leaves the group with no stamp and no source tab.
    filterGroups({mixed}, all, {});
    EXPECT_FALSE(mixed->pendingDecision);
    EXPECT_FALSE(mixed->pendingSourceTab);
}

TEST(DashboardTabsTest, FilterRawValuesAndQueries) {
    EXPECT_EQ(dashboardFilterFromRawValue("blocked"), blocked);
    // Raw values are matched case-sensitively.
    EXPECT_FALSE(dashboardFilterFromRawValue("Blocked"));
    EXPECT_FALSE(activityFilter(all).includeDecisions);
    // The pending tab asks for two decisions, and the blocked tab's query also takes in
    // deferred-deny events.
    EXPECT_EQ(activityFilter(pending).includeDecisions->size(), 2u);
    EXPECT_TRUE(activityFilter(blocked).includeDecisions->contains(deferredDeny));
}

TEST(DashboardTabsTest, RowDifferenceOfAFilteredTab) {
    const auto a = groupOf("/a", 1, 0), b = groupOf("/b", 1, 0), c = groupOf("/c", 1, 0), d = groupOf("/d", 1, 0);
    const TableRowDiff odd{{7}, {8}};
    // On the all tab the diff that was passed in is returned unchanged.
    EXPECT_EQ(tabRowDiff(all, {a}, {b}, odd), odd);
    // On a filtered tab the passed diff is ignored and the rows are compared by group. Dropping a
    // from the front and adding d at the end give removal 0 and insertion 2.
    const auto diff = tabRowDiff(blocked, {a, b, c}, {b, c, d}, odd);
    EXPECT_EQ(diff.removals, (std::set<int>{0}));
    EXPECT_EQ(diff.insertions, (std::set<int>{2}));
    // Moving c to the front comes out as two changes in all, not a rebuild of the three rows.
    const auto moved = tabRowDiff(blocked, {a, b, c}, {c, a, b}, {});
    EXPECT_EQ(moved.removals.size() + moved.insertions.size(), 2u);
}

PathRule pathRule(IdentityTier tier, std::string identity, std::string target, Decision action,
                  FileOperation operation = FileOperation::any) {
    return PathRule{.id = UUID::random(),
                    .targetPattern = PathPattern::glob(std::move(target)),
                    .operation = operation,
                    .action = action,
                    .identityTier = tier,
                    .identityValue = std::move(identity)};
}

// Replaces any process info with a fresh one that carries only the team id.
ActivityEvent withTeam(ActivityEvent event, std::string team) {
    event.processInfo = ProcessInfo{};
    event.processInfo->teamId = std::move(team);
    return event;
}

TEST(RuleCoverageTest, IdentityTiersAndTheLastRuleDeciding) {
    const std::vector events{withTeam(makeEvent("/bin/x", "/home/u/a", 1, deferredDeny), "TEAM1\n"),
                             makeEvent("/bin/y", "/home/u/b", 2, deferredAllow)};
    // The rule's " TEAM1 " matches the event's "TEAM1\n", so surrounding whitespace is ignored on
    // both sides. Only /bin/x carries a team, so only it is covered.
    const auto team = pendingDecisionsCoveredBy({pathRule(IdentityTier::teamID, " TEAM1 ", "/home/u/*", Decision::allow())},
                                                events);
    EXPECT_EQ(team.coveredPaths, (std::set<std::string>{"/bin/x"}));
    // Neither event carries a certificate hash, so a certificate rule covers nothing.
    const auto cert = pendingDecisionsCoveredBy(
        {pathRule(IdentityTier::certificateHash, "abcd", "/home/u/*", Decision::allow())}, events);
    EXPECT_TRUE(cert.coveredPaths.empty());
    // Both rules match /bin/y's target; the later deny rule decides it, while /bin/x is settled by
    // the wildcard allow rule alone.
    const auto both = pendingDecisionsCoveredBy({pathRule(IdentityTier::path, "*", "/home/u/*", Decision::allow()),
                                                 pathRule(IdentityTier::path, "/bin/y", "/home/u/b", Decision::deny())},
                                                events);
    EXPECT_EQ(both.decisions.at("/bin/x"), Decision::allow());
    EXPECT_EQ(both.decisions.at("/bin/y"), Decision::deny());
    EXPECT_TRUE(pendingDecisionsCoveredBy({}, events).decisions.empty());
}

// Mended: a write-only rule no longer settles a pending read.
TEST(RuleCoverageTest, AWriteRuleDoesNotSettleAPendingRead) {
    // An open event is a read, which a write-only rule does not match.
    const std::vector events{makeEvent("/bin/x", "/home/u/a", 1, deferredAllow, ESEventType::authOpen)};
    const auto result = pendingDecisionsCoveredBy(
        {pathRule(IdentityTier::path, "/bin/x", "/home/u/a", Decision::allow(), FileOperation::write)}, events);
    EXPECT_TRUE(result.coveredPaths.empty());
}

// Mended: a process is stamped only when every pending event of it is settled.
TEST(RuleCoverageTest, AProcessWithPendingEventsLeftIsNotStamped) {
    const std::vector events{makeEvent("/bin/x", "/home/u/a", 1, deferredAllow),
                             makeEvent("/bin/x", "/etc/shadow", 2, deferredDeny)};
    // The second pending event, under /etc, is left unsettled, so the process gets no stamp.
    const auto partial =
        pendingDecisionsCoveredBy({pathRule(IdentityTier::path, "/bin/x", "/home/u/**", Decision::allow())}, events);
    EXPECT_TRUE(partial.coveredPaths.empty());
    const auto whole = pendingDecisionsCoveredBy({pathRule(IdentityTier::path, "/bin/x", "/home/u/**", Decision::allow()),
                                                  pathRule(IdentityTier::path, "/bin/x", "/etc/*", Decision::deny())},
                                                 events);
    EXPECT_EQ(whole.coveredPaths, (std::set<std::string>{"/bin/x"}));
}

// Mended: a recorded path with wildcard characters matches only itself.
TEST(LiteralPathPatternTest, WildcardCharactersInARecordedPathStayLiteral) {
    // A path with no wildcard characters stays a plain glob.
    const auto plain = literalPathPattern("/home/u/notes.txt");
    EXPECT_EQ(plain, PathPattern::glob("/home/u/notes.txt"));
    for (const std::string path : {"/home/u/*", "/home/u/a?b", "/home/u/[x].txt", "/home/u/(1)+.*"}) {
        // A path with wildcard characters becomes an anchored regex that matches only that exact
        // string, not another file in the same folder and not the path with anything appended.
        const auto pattern = literalPathPattern(path);
        EXPECT_EQ(pattern.kind(), PathPattern::Kind::regex) << path;
        const auto compiled = GlobMatcher::compilePathPattern(pattern);
        EXPECT_TRUE(GlobMatcher::matchesCompiled(compiled, path)) << path;
        EXPECT_FALSE(GlobMatcher::matchesCompiled(compiled, "/home/u/secret.txt")) << path;
        EXPECT_FALSE(GlobMatcher::matchesCompiled(compiled, path + "x")) << path;
    }
}

// A notifying allow rule for the given process glob over everything under /home/u.
Rule ruleFor(std::string process) {
    return Rule{.id = UUID::random(),
                .processPattern = PathPattern::glob(std::move(process)),
                .targetPattern = PathPattern::glob("/home/u/**"),
                .action = Decision::allow(),
                .alertMode = RuleAlertMode::notify};
}

TEST(ProfileBindingTest, ProcessPatternOfAProfile) {
    const auto rule = ruleFor("/opt/x");
    ApplicationProfile profile;
    profile.identityTier = IdentityTier::path;
    profile.identityValue = "*";
    // A path identity of "*" makes the process pattern match any process.
    EXPECT_TRUE(processPattern(rule, profile).isAny());
    profile.identityValue = "/opt/Tool.APP";
    // A path ending in a bundle extension, even in capitals, widens to everything inside the
    // bundle.
    EXPECT_EQ(processPattern(rule, profile), PathPattern::glob("/opt/Tool.APP/**"));
    profile.identityValue = "/usr/bin/cat";
    EXPECT_EQ(processPattern(rule, profile), PathPattern::glob("/usr/bin/cat"));
    profile.identityTier = IdentityTier::teamID;
    // A team identity leaves the rule's own process pattern in place.
    EXPECT_EQ(processPattern(rule, profile), rule.processPattern);
    profile.identityTier = IdentityTier::certificateHash;
    profile.identityValue = "abc";
    // Binding to this certificate profile sets none of the three signing matches and clears the
    // alert mode.
    const auto bound = bindRule(rule, profile);
    EXPECT_FALSE(bound.matchCertificateHash || bound.matchTeamId || bound.signingIdMatch);
    EXPECT_EQ(bound.alertMode, RuleAlertMode::none);
}

TEST(ProfileBindingTest, OneRequestPerBundleAndFailuresPassThrough) {
    ManualExecutor executor;
    apptest::StandInDaemonConnection connection(executor);
    connection.onFindOrCreateProfile = [](const std::string& bundle) {
        if (bundle == "/opt/bad") return apptest::daemonFailure<ApplicationProfile>();
        ApplicationProfile profile;
        profile.identityTier = IdentityTier::teamID;
        profile.identityValue = "TEAM";
        return AsyncResult<ApplicationProfile>::success(profile);
    };
    auto any = ruleFor("*");
    std::optional<std::vector<Rule>> bound;
    // Both rules inside /opt/A.app share one profile request, the "*" rule makes none, and
    // /opt/bad is asked for under its own path. The callback receives the rules in their input
    // order once every request has answered.
    bindRulesToProfiles(connection, {ruleFor("/opt/A.app/Contents/a"), any, ruleFor("/opt/A.app/Contents/b"),
                                     ruleFor("/opt/bad")},
                        [&](std::vector<Rule> rules) { bound = std::move(rules); });
    executor.runUntilIdle();
    ASSERT_TRUE(bound);
    ASSERT_EQ(bound->size(), 4u);
    EXPECT_EQ(connection.profileRequests, (std::vector<std::string>{"/opt/A.app", "/opt/bad"}));
    EXPECT_EQ((*bound)[0].matchTeamId, "TEAM");
    EXPECT_EQ((*bound)[2].matchTeamId, "TEAM");
    EXPECT_EQ((*bound)[1], any);
    // A failed profile request hands the rule back with its process pattern untouched.
    EXPECT_EQ((*bound)[3].processPattern, PathPattern::glob("/opt/bad"));
}

} // namespace
