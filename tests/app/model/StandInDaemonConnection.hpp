// A stand-in for the daemon connection: each operation the dashboard uses
// answers through a replaceable handler, and every answer arrives later on
// the manual executor, as the real connection's do on the main thread.
// Operations the dashboard never calls fail with connectionFailed.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/model/DaemonError.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "xpc/app/AppDaemonConnectionProtocol.hpp"

namespace pellmark::apptest {

// Wraps DaemonError::connectionFailed in a failed AsyncResult of any type; the default reason
// applies when a handler gives none.
template <class T>
AsyncResult<T> daemonFailure(std::string reason = "daemon gone") {
    return AsyncResult<T>::failure(std::make_exception_ptr(DaemonError::connectionFailed(std::move(reason))));
}

class StandInDaemonConnection final : public AppDaemonConnectionProtocol {
public:
    // The executor is held by reference and must outlive this object; reply posts every answer to
    // it and never calls a completion directly.
    explicit StandInDaemonConnection(ManualExecutor& executor) : executor_(executor) {}

    // Each handler runs inside the request call itself, so its result is fixed when the request is
    // made, not when the answer is later delivered; tests replace a handler to change what comes
    // back.
    std::function<AsyncResult<std::vector<Rule>>()> onGetRules = [] { return AsyncResult<std::vector<Rule>>::success({}); };
    // Receives the filter, limit and offset exactly as the caller passed them, so a handler can
    // shape a page from them.
    std::function<AsyncResult<ActivityPage>(const ActivityFilter&, std::int64_t, std::int64_t)> onQueryActivity =
        [](const ActivityFilter&, std::int64_t, std::int64_t) { return AsyncResult<ActivityPage>::success({}); };
    // Gets the same delegate that subscribeToActivity has just stored in `delegate`.
    std::function<AsyncResult<Nothing>(std::shared_ptr<ActivityStreamDelegate>)> onSubscribe =
        [](std::shared_ptr<ActivityStreamDelegate>) { return AsyncResult<Nothing>::success({}); };
    std::function<AsyncResult<StatsSnapshot>()> onGetStats = [] { return AsyncResult<StatsSnapshot>::success({}); };
    // By default there is no recovery information to report.
    std::function<AsyncResult<std::optional<DatabaseRecoveryInfo>>()> onGetRecoveryInfo = [] {
        return AsyncResult<std::optional<DatabaseRecoveryInfo>>::success(std::nullopt);
    };
    std::function<AsyncResult<Nothing>()> onAcknowledgeRecovery = [] { return AsyncResult<Nothing>::success({}); };
    // Echoes the requested rule back as created, unchanged.
    std::function<AsyncResult<AddRuleResult>(const Rule&)> onAddRule = [](const Rule& rule) {
        return AsyncResult<AddRuleResult>::success(AddRuleResult::created(rule));
    };
    // Returns one created result per rule, in request order.
    std::function<AsyncResult<std::vector<AddRuleResult>>(const std::vector<Rule>&)> onAddRules =
        [](const std::vector<Rule>& rules) {
            std::vector<AddRuleResult> results;
            for (const auto& rule : rules) results.push_back(AddRuleResult::created(rule));
            return AsyncResult<std::vector<AddRuleResult>>::success(std::move(results));
        };
    // Fails by default, so a profile lookup succeeds only when a test supplies its own handler.
    std::function<AsyncResult<ApplicationProfile>(const std::string&)> onFindOrCreateProfile =
        [](const std::string&) { return daemonFailure<ApplicationProfile>("no profiles here"); };

    // Each counter goes up before its handler runs; getRecoveryInfo has no counter, while addRule
    // and findOrCreateProfile record their arguments in the vectors below instead.
    int getRulesCallCount = 0;
    int queryActivityCallCount = 0;
    int subscribeCallCount = 0;
    int getStatsCallCount = 0;
    int acknowledgeRecoveryCallCount = 0;
    int addRulesCallCount = 0;
    std::vector<Rule> addRuleRequests;
    std::vector<std::string> profileRequests;
    // The delegate from the latest subscribeToActivity; each new subscription replaces it.
    std::shared_ptr<ActivityStreamDelegate> delegate;
    // Returned by connectionInvalidatedPublisher and connectionInterruptedPublisher, so whatever
    // is sent through these subjects reaches the subscribers of those publishers.
    Subject<Nothing> invalidated;
    Subject<Nothing> interrupted;
    // While engaged, answers wait here (in request order) instead of being
    // posted, so a test can let other work pass a request on its way.
    std::optional<std::vector<std::function<void()>>> heldAnswers;

    // Ends the hold; the answers held so far are the caller's to post.
    std::vector<std::function<void()>> takeHeldAnswers() {
        // Moving out of the optional leaves it engaged with an emptied vector, so the reset is
        // what actually ends the hold and lets later answers be posted again.
        auto held = std::move(heldAnswers).value_or(std::vector<std::function<void()>>{});
        heldAnswers.reset();
        return held;
    }

    // Every supported operation follows the same order: count or record the request, ask the
    // handler, then hand the result to reply.
    void getRules(DaemonCompletion<std::vector<Rule>> done) override {
        ++getRulesCallCount;
        reply(onGetRules(), std::move(done));
    }
    void queryActivity(ActivityFilter filter, std::int64_t limit, std::int64_t offset,
                       DaemonCompletion<ActivityPage> done) override {
        ++queryActivityCallCount;
        reply(onQueryActivity(filter, limit, offset), std::move(done));
    }
    // The delegate is stored before the handler runs, so a handler can already find it in
    // `delegate`.
    void subscribeToActivity(ActivityFilter, std::shared_ptr<ActivityStreamDelegate> d,
                             DaemonCompletion<Nothing> done) override {
        ++subscribeCallCount;
        delegate = d;
        reply(onSubscribe(d), std::move(done));
    }
    // The requested period is ignored; every period gets onGetStats's answer.
    void getStats(StatsPeriod, DaemonCompletion<StatsSnapshot> done) override {
        ++getStatsCallCount;
        reply(onGetStats(), std::move(done));
    }
    void getRecoveryInfo(DaemonCompletion<std::optional<DatabaseRecoveryInfo>> done) override {
        reply(onGetRecoveryInfo(), std::move(done));
    }
    void acknowledgeRecovery(DaemonCompletion<Nothing> done) override {
        ++acknowledgeRecoveryCallCount;
        reply(onAcknowledgeRecovery(), std::move(done));
    }
    void addRule(Rule rule, DaemonCompletion<AddRuleResult> done) override {
        // The rule is recorded before the handler runs, so the request is on record even when the
        // handler fails.
        addRuleRequests.push_back(rule);
        reply(onAddRule(rule), std::move(done));
    }
    void addRules(std::vector<Rule> rules, DaemonCompletion<std::vector<AddRuleResult>> done) override {
        ++addRulesCallCount;
        reply(onAddRules(rules), std::move(done));
    }
    void findOrCreateProfile(std::string bundlePath, DaemonCompletion<ApplicationProfile> done) override {
        profileRequests.push_back(bundlePath);
        reply(onFindOrCreateProfile(bundlePath), std::move(done));
    }
    Publisher<Nothing>& connectionInvalidatedPublisher() override { return invalidated; }
    Publisher<Nothing>& connectionInterruptedPublisher() override { return interrupted; }

    // Not used by the dashboard.
    void getEffectivePolicy(DaemonCompletion<std::vector<EffectivePolicyEntry>> done) override { unused(std::move(done)); }
    // These operations answer through reply like every other, so their connectionFailed failures
    // are also held while heldAnswers is engaged.
    void explainEffectivePolicy(ActivityEvent, DaemonCompletion<EffectivePolicyExplanation> done) override {
        unused(std::move(done));
    }
    void getAlertDetail(UUID, DaemonCompletion<std::optional<AlertDetail>> done) override { unused(std::move(done)); }
    void getAlertSuppressions(UUID, DaemonCompletion<std::vector<AlertSuppression>> done) override {
        unused(std::move(done));
    }
    void createAlertSuppression(UUID, AlertSuppressionScope, DaemonCompletion<AlertSuppression> done) override {
        unused(std::move(done));
    }
    void deleteAlertSuppression(UUID, DaemonCompletion<Nothing> done) override { unused(std::move(done)); }
    void updateRule(Rule, DaemonCompletion<Nothing> done) override { unused(std::move(done)); }
    void deleteRule(UUID, DaemonCompletion<Nothing> done) override { unused(std::move(done)); }
    void getAppliedProtectionPacks(DaemonCompletion<std::vector<AppliedProtectionPack>> done) override {
        unused(std::move(done));
    }
    void getCompiledProtectionPackDetail(UUID, DaemonCompletion<std::optional<CompiledProtectionPackDetail>> done) override {
        unused(std::move(done));
    }
    void applyProtectionPack(ApplyProtectionPackRequest, DaemonCompletion<AppliedProtectionPack> done) override {
        unused(std::move(done));
    }
    void removeProtectionPack(UUID, DaemonCompletion<bool> done) override { unused(std::move(done)); }
    void getDaemonVersion(DaemonCompletion<std::string> done) override { unused(std::move(done)); }
    void isExtensionConnected(DaemonCompletion<bool> done) override { unused(std::move(done)); }
    void getExtensionSyncStatus(DaemonCompletion<ExtensionSyncStatus> done) override { unused(std::move(done)); }
    void getExtensionRuntimeStatus(DaemonCompletion<ExtensionRuntimeStatus> done) override { unused(std::move(done)); }
    void requestExtensionRuntimeRefresh(DaemonCompletion<bool> done) override { unused(std::move(done)); }
    void getActivityCount(ActivityFilter, DaemonCompletion<std::int64_t> done) override { unused(std::move(done)); }
    void clearActivity(DaemonCompletion<Nothing> done) override { unused(std::move(done)); }
    void unsubscribeFromActivity(DaemonCompletion<Nothing> done) override { unused(std::move(done)); }
    void pauseActivityStream(DaemonCompletion<Nothing> done) override { unused(std::move(done)); }
    void resumeActivityStream(DaemonCompletion<Nothing> done) override { unused(std::move(done)); }
    void getSettings(DaemonCompletion<AppSettings> done) override { unused(std::move(done)); }
    void updateSettings(AppSettings, DaemonCompletion<Nothing> done) override { unused(std::move(done)); }
    void getProfiles(DaemonCompletion<std::vector<ApplicationProfile>> done) override { unused(std::move(done)); }
    void getProfileIDsWithRules(DaemonCompletion<std::set<UUID>> done) override { unused(std::move(done)); }
    void updateProfile(ApplicationProfile, DaemonCompletion<ApplicationProfile> done) override { unused(std::move(done)); }
    void migrateRulesIdentity(UUID, IdentityTier, std::string, DaemonCompletion<std::int64_t> done) override {
        unused(std::move(done));
    }

private:
    // Moves the result and the completion into a single task; while the hold is engaged the task
    // is queued in request order, otherwise it goes to the executor, and either way the completion
    // runs later, never during the request.
    template <class T>
    void reply(AsyncResult<T> result, DaemonCompletion<T> done) {
        std::function<void()> answer = [result = std::move(result), done = std::move(done)] { done(result); };
        if (heldAnswers) heldAnswers->push_back(std::move(answer));
        else executor_.post(std::move(answer));
    }
    // Gives every operation the dashboard does not use the same later failure, with a fixed
    // reason.
    template <class T>
    void unused(DaemonCompletion<T> done) {
        reply(daemonFailure<T>("not used by the dashboard"), std::move(done));
    }

    // Stands in for the thread the real connection delivers its answers on.
    ManualExecutor& executor_;
};

} // namespace pellmark::apptest
