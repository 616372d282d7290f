/*
 * A canned dashboard view model for UI tests. The sample activity is built once and shared. Each
 * change to the activity, the tab or the pending decisions rebuilds the group cache from the whole
 * list and resends the filtered groups. Calls that would reach the daemon only log, count, or
 * record their arguments for tests to inspect. Paging always reports nothing loaded and nothing
 * more to load.
 */
#include "app/dashboard/MockDashboardViewModel.hpp"

#include <array>

#include "app/dashboard/DashboardTabs.hpp"
#include "core/model/PellmarkConstants.hpp"

namespace pellmark {

namespace {

// Looked up on each call under its own category.
const log::Logger& mockLog() { return PellmarkConstants::logger("MockDashboardViewModel"); }

// Events run 60 seconds apart back from builtAt. Event i uses app i%8, target i%5 and, by slot
// i%8, a deferred allow (0–2), an allow (3–5) or a deny (6–7). For example, i=13 gives app 5,
// target 3 and slot 5, so an allow stamped 13 minutes earlier.
std::vector<ActivityEvent> buildSample() {
    static constexpr std::array<std::string_view, 8> apps{"Chrome", "Slack", "VS Code", "Terminal",
                                                          "Safari", "Finder", "Mail",    "Notes"};
    static constexpr std::array<std::string_view, 5> targets{
        "/Users/kestrun/Documents/passwords.txt", "/Users/kestrun/Downloads/contract.pdf",
        "/Users/kestrun/Projects/myapp/index.js", "~/.ssh/id_rsa", "/var/log/system.log"};
    const auto builtAt = Date::now();
    std::vector<ActivityEvent> events;
    events.reserve(120);
    for (int i = 0; i < 120; ++i) {
        const std::string app(apps[static_cast<std::size_t>(i % 8)]);
        const int slot = i % 8;
        const Decision decision = slot < 3   ? Decision::deferred(ImmediateAction::allow)
                                  : slot < 6 ? Decision::allow()
                                             : Decision::deny();
        events.push_back(ActivityEvent{.id = UUID::random(),
                                       .type = ESEventType::authOpen,
                                       .processPath = "/Applications/" + app + ".app/Contents/MacOS/" + app,
                                       .targetPath = std::string(targets[static_cast<std::size_t>(i % 5)]),
                                       .timestamp = builtAt.addingTimeInterval(-60.0 * i),
                                       .decision = decision,
                                       .processInfo = std::nullopt,
                                       .source = DecisionSource::categoryDefault()});
    }
    return events;
}

} // namespace

// A function-local static: built on the first call, with initialisation that C++ makes
// thread-safe, and the same reference on every later call.
const std::vector<ActivityEvent>& MockDashboardViewModel::sampleActivity() {
    static const std::vector<ActivityEvent> sample = buildSample();
    return sample;
}

// Fixed figures; the 23 pending split into 15 pending allows and 8 pending denies.
DashboardStats MockDashboardViewModel::uiTestStats() {
    return DashboardStats{.blockedToday = 42,
                          .allowedToday = 1337,
                          .pendingToday = 23,
                          .pendingAllowToday = 15,
                          .pendingDenyToday = 8,
                          .activeRules = 15};
}

// Publishes once here, so a subscriber gets the grouped sample before any tab change.
MockDashboardViewModel::MockDashboardViewModel(DashboardStats stats, std::vector<ActivityEvent> activity,
                                               DashboardFilter filter)
    : stats_(stats), allActivity_(std::move(activity)), dashboardFilter_(filter) {
    publishGroups();
}

void MockDashboardViewModel::publishGroups() {
    groupCache_.rebuild(allActivity_);
    filteredGroups_.send(filterGroups(groupCache_.sortedGroups(), dashboardFilter_.value(), pendingDecisions_));
}

void MockDashboardViewModel::setDashboardFilter(DashboardFilter filter) {
    dashboardFilter_.send(filter);
    publishGroups();
}

void MockDashboardViewModel::setAllActivity(std::vector<ActivityEvent> activity) {
    allActivity_ = std::move(activity);
    publishGroups();
}

void MockDashboardViewModel::setPendingDecisions(PendingDecisionMap decisions) {
    pendingDecisions_ = std::move(decisions);
    publishGroups();
}

// Only clears the pending acknowledgement flag. With no info, or with the flag already cleared,
// nothing is sent.
void MockDashboardViewModel::acknowledgeRecovery() {
    auto info = recoveryInfo_.value();
    if (!info || !info->isPendingAcknowledgment) return;
    info->isPendingAcknowledgment = false;
    recoveryInfo_.send(std::move(info));
}

void MockDashboardViewModel::loadInitialData() { mockLog().debug("loadInitialData called (mock - data already loaded)"); }

// An empty batch gets a default outcome and is not recorded. Otherwise the rules are appended to
// createdRules, the batch is stored whole, and the outcome reports n twice, then zero and no
// value.
void MockDashboardViewModel::createRulesBatch(std::vector<Rule> rules,
                                              std::function<void(DashboardBulkRuleSaveOutcome)> done) {
    const auto n = static_cast<std::int64_t>(rules.size());
    if (n == 0) {
        done({});
        return;
    }
    createdRules.insert(createdRules.end(), rules.begin(), rules.end());
    createdRuleBatches.push_back(std::move(rules));
    mockLog().debug("createRulesBatch called (mock): {} rules", n);
    done(DashboardBulkRuleSaveOutcome{n, n, 0, std::nullopt});
}

void MockDashboardViewModel::pauseUpdates() {
    ++pauseUpdatesCallCount;
    mockLog().debug("pauseUpdates called (mock)");
}

void MockDashboardViewModel::resumeUpdates() {
    ++resumeUpdatesCallCount;
    mockLog().debug("resumeUpdates called (mock)");
}

// Only records the request; no page is ever fetched, so the counts stay zero.
void MockDashboardViewModel::loadMoreEventsIfNeeded(DashboardFilter tab) {
    ++loadMoreEventsIfNeededCallCount;
    loadMoreRequestedFilters.push_back(tab);
}

void MockDashboardViewModel::loadInitialPageIfNeeded(DashboardFilter tab) {
    ++loadInitialPageIfNeededCallCount;
    loadInitialPageRequestedFilters.push_back(tab);
}

} // namespace pellmark
