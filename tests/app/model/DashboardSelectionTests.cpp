/*
 * Tests how the dashboard view model turns a selected group or event, or a given rule, into a
 * saved rule. It stamps a pending decision at once, sends addRule to the daemon and announces the
 * stored rule on rulesDidChange. It then reloads and keeps or takes back the stamp. This daemon
 * appends every added rule to the fixture's rules, so the reload's getRules finds it.
 */
#include <gtest/gtest.h>

#include "app/dashboard/LiteralPathPattern.hpp"
#include "app/model/DashboardModelFixture.hpp"

using namespace pellmark;
using pellmark::apptest::deferredAllow;
using pellmark::apptest::deferredDeny;
using pellmark::apptest::makeEvent;

namespace {

// The daemon of these tests stores what it is given, so a rules read after
// a save finds the saved rule, and answers merged when asked to.
class DashboardSelectionTest : public apptest::DashboardModelFixture {
protected:
    // Picks whether addRule reports the rule as merged or created; both are expected to lead to an
    // announcement and a reload.
    bool answerMerged = false;
    // Each rule list published on rulesDidChange, in order.
    std::vector<std::vector<PathRule>> announcements;
    // Kept for the whole test so the subscription stays live.
    Subscription listening;

    void SetUp() override {
        DashboardModelFixture::SetUp();
        daemon.onAddRule = [this](const Rule& rule) {
            rules.push_back(rule);
            return AsyncResult<AddRuleResult>::success(answerMerged ? AddRuleResult::merged(rule)
                                                                    : AddRuleResult::created(rule));
        };
        listening = rulesDidChange.subscribe([this](const std::vector<PathRule>& r) { announcements.push_back(r); });
    }
};

TEST_F(DashboardSelectionTest, DecidingWithNothingSelectedAsksNothing) {
    auto model = loaded();
    bool finished = false;
    // With nothing selected the completion still runs, but no request is sent and no stamp is set.
    model->allowSelectedItem([&] { finished = true; });
    executor.runUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(daemon.addRuleRequests.empty());
    EXPECT_TRUE(model->pendingDecisions().empty());
}

TEST_F(DashboardSelectionTest, BlockingASelectedGroupSavesOneRuleForTheWholeProcess) {
    history = {makeEvent("/opt/tool/bin/tool", "/home/u/.ssh/id_ed25519", 1, deferredDeny)};
    auto model = loaded();
    model->setDashboardFilter(DashboardFilter::pending);
    // Selects the group of the only process in history.
    model->setSelectedItem(ActivityOutlineItem::of(*model->groupCache().sortedGroups().front()));
    const int reloads = model->reloadCount();
    answerMerged = true;

    bool finished = false;
    model->blockSelectedItem([&] { finished = true; });
    // Before the executor runs, the selection is cleared and the stamp is set together with the
    // tab the decision was made on.
    EXPECT_FALSE(model->selectedItem());
    ASSERT_TRUE(model->pendingDecisions().contains("/opt/tool/bin/tool"));
    EXPECT_EQ(model->pendingDecisions().at("/opt/tool/bin/tool"),
              (DashboardPendingDecision{Decision::deny(), DashboardFilter::pending}))
        << "stamped on the tab it was picked on while the rule is saved";

    executor.runUntilIdle();
    ASSERT_TRUE(finished);
    ASSERT_EQ(daemon.addRuleRequests.size(), 1u);
    const auto& sent = daemon.addRuleRequests.front();
    // A group decision covers the whole process: its path as the process pattern, any target and
    // any operation.
    EXPECT_EQ(sent.processPattern, PathPattern::glob("/opt/tool/bin/tool"));
    EXPECT_EQ(sent.targetPattern, PathPattern::any());
    EXPECT_EQ(sent.operation, FileOperation::any);
    EXPECT_EQ(sent.action, Decision::deny());
    EXPECT_EQ(sent.source, RuleSource::user);
    EXPECT_EQ(sent.alertMode, RuleAlertMode::none);
    ASSERT_EQ(announcements.size(), 1u);
    ASSERT_EQ(announcements.front().size(), 1u);
    EXPECT_EQ(announcements.front().front().id, sent.id);
    EXPECT_EQ(model->reloadCount(), reloads + 1);
    EXPECT_EQ(model->stats().activeRules, 1);
    // Once saved, the stamp keeps the decision but drops the tab.
    EXPECT_EQ(model->pendingDecisions().at("/opt/tool/bin/tool"), (DashboardPendingDecision{Decision::deny(), std::nullopt}));
}

// Mended: a recorded file whose name holds wildcard characters stays that
// one file in the rule made from it.
TEST_F(DashboardSelectionTest, ARuleForARecordedFileMatchesThatFileOnly) {
    // A plain name, and names holding *, ? and brackets.
    const std::vector<std::string> targets{"/home/u/notes.txt", "/home/u/*", "/home/u/report?.pdf", "/home/u/[draft].md"};
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        history = {makeEvent("/usr/bin/editor", target, 1, deferredAllow)};
        daemon.addRuleRequests.clear();
        auto model = loaded();
        // Selecting a single event rather than a group makes the rule's target that one file.
        model->setSelectedItem(ActivityOutlineItem::of(history.front()));
        model->allowSelectedItem();
        executor.runUntilIdle();
        ASSERT_EQ(daemon.addRuleRequests.size(), 1u);
        const auto& targetPattern = daemon.addRuleRequests.front().targetPattern;
        EXPECT_EQ(targetPattern, literalPathPattern(target));
        // The target becomes a regex exactly when the name holds glob wildcards; otherwise it
        // stays a plain pattern.
        EXPECT_EQ(targetPattern.kind() == PathPattern::Kind::regex, hasGlobWildcards(target));
        daemon.delegate.reset();
    }
}

TEST_F(DashboardSelectionTest, AFailedSaveTakesTheStampBackAndNamesTheProcess) {
    history = {makeEvent("/usr/local/bin/tool", "/etc/x", 1, deferredDeny)};
    auto model = loaded();
    std::vector<std::string> errors;
    auto errorsSeen = model->errorPublisher().subscribe([&](const std::string& e) { errors.push_back(e); });
    std::vector<bool> stamped;
    auto stamps = model->pendingDecisionsPublisher().subscribe(
        [&](const PendingDecisionMap& map) { stamped.push_back(map.contains("/usr/local/bin/tool")); });
    model->setSelectedItem(ActivityOutlineItem::of(*model->groupCache().group("/usr/local/bin/tool")));
    daemon.onAddRule = [](const Rule&) { return apptest::daemonFailure<AddRuleResult>("daemon gone"); };

    model->allowSelectedItem();
    executor.runUntilIdle();
    // Published as not stamped, then stamped while saving, then taken back after the failure.
    EXPECT_EQ(stamped, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(model->selectedItem());
    ASSERT_EQ(errors.size(), 1u);
    // The error names the process by its file name, not its full path.
    EXPECT_TRUE(errors.front().starts_with("Failed to create rule for tool: ")) << errors.front();
    EXPECT_TRUE(announcements.empty());
}

TEST_F(DashboardSelectionTest, ARulesReadFailingAfterTheSaveStillTakesTheStampBack) {
    history = {makeEvent("/usr/bin/agent", "/etc/y", 1, deferredDeny)};
    auto model = loaded();
    std::vector<std::string> errors;
    auto errorsSeen = model->errorPublisher().subscribe([&](const std::string& e) { errors.push_back(e); });
    model->setSelectedItem(ActivityOutlineItem::of(*model->groupCache().group("/usr/bin/agent")));
    // The save succeeds, but the getRules that the reload runs afterwards fails.
    daemon.onAddRule = [this](const Rule& rule) {
        daemon.onGetRules = [] { return apptest::daemonFailure<std::vector<Rule>>("read failed"); };
        return AsyncResult<AddRuleResult>::success(AddRuleResult::created(rule));
    };
    model->blockSelectedItem();
    executor.runUntilIdle();
    // The stored rule is still announced, yet the stamp is removed and the error uses the
    // create-rule wording.
    EXPECT_EQ(announcements.size(), 1u) << "the rule is stored and announced";
    EXPECT_FALSE(model->pendingDecisions().contains("/usr/bin/agent"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front().starts_with("Failed to create rule for agent: "));
}

TEST_F(DashboardSelectionTest, AGivenRuleIsSavedAnnouncedAndTheDashboardReloads) {
    history = {makeEvent("/usr/bin/a", "/srv/data/one", 1, deferredDeny),
               makeEvent("/usr/bin/b", "/srv/data/two", 2, deferredDeny)};
    auto model = loaded();
    const int reloads = model->reloadCount();
    // The rule sets no process pattern, so it applies to both processes in history.
    const Rule rule{.id = UUID::random(), .targetPattern = PathPattern::glob("/srv/data/*"), .action = Decision::allow()};
    bool finished = false;
    model->createRule(rule, [&] { finished = true; });
    executor.runUntilIdle();
    ASSERT_TRUE(finished);
    ASSERT_EQ(announcements.size(), 1u);
    EXPECT_EQ(announcements.front().front().id, rule.id);
    EXPECT_EQ(model->rules().size(), 1u);
    EXPECT_EQ(model->reloadCount(), reloads + 1);
    // A rule for every process settles both of them.
    EXPECT_EQ(model->pendingDecisions(),
              (PendingDecisionMap{{"/usr/bin/a", {Decision::allow(), std::nullopt}},
                                  {"/usr/bin/b", {Decision::allow(), std::nullopt}}}));
}

TEST_F(DashboardSelectionTest, AGivenRuleThatCannotBeSavedChangesNothing) {
    auto model = loaded();
    std::vector<std::string> errors;
    auto errorsSeen = model->errorPublisher().subscribe([&](const std::string& e) { errors.push_back(e); });
    // A failure with no message: the completion runs, but no error is published, nothing is
    // announced and there is no reload.
    daemon.onAddRule = [](const Rule&) { return apptest::daemonFailure<AddRuleResult>(); };
    const int reloads = model->reloadCount();
    bool finished = false;
    model->createRule(Rule{.id = UUID::random(), .action = Decision::deny()}, [&] { finished = true; });
    executor.runUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(announcements.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(model->reloadCount(), reloads);
}

} // namespace
