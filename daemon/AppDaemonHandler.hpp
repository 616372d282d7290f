// Serves one application connection: every request of AppDaemonProtocol,
// and the connection's live-stream state (its stream proxy and its activity
// and alert subscriptions).
//
// Requests run as tasks (Dependencies::startTask), several of one
// connection at once, each answering exactly once; the status requests and
// the alert subscriptions answer on the connection's delivery queue. The
// stream state is guarded by `mutex_`, held for single reads and writes
// only, never across a call into a stream or a store.
//
// Changes are ordered as the application relies on them: rules are written,
// answered, pushed to the extension, and only then relabel deferred
// activity; pack and settings changes are written, pushed, then answered.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/model/ExtensionRuntimeStatus.hpp"
#include "core/model/ExtensionSyncStatus.hpp"
#include "core/policy/CompiledProtectionPackDetail.hpp"
#include "core/policy/SignatureValidator.hpp"
#include "daemon/AppConnectionHandler.hpp"
#include "daemon/AppStreamSubscriptions.hpp"
#include "daemon/alerts/AlertDetailFetching.hpp"
#include "daemon/alerts/AlertSuppressionManaging.hpp"
#include "daemon/EffectivePolicyBuilder.hpp"
#include "daemon/Repositories.hpp"
#include "daemon/RulePersistencePlanner.hpp"
#include "daemon/database/StatsBatcher.hpp"
#include "platform/bundle/BundleOpener.hpp"
#include "platform/log/Logger.hpp"
#include "xpc/AppDaemonProtocol.hpp"

namespace pellmark {

class AppDaemonHandler final : public AppConnectionHandler,
                               public AppDaemonProtocol,
                               public std::enable_shared_from_this<AppDaemonHandler> {
public:
    using Task = std::function<void()>;

    struct Dependencies {
        Repositories repos;
        std::shared_ptr<StatsBatcher> statsBatcher;
        std::shared_ptr<const SignatureValidator> signatures;
        std::shared_ptr<const BundleOpener> bundles;
        // None until the streams and alerting exist: subscriptions then
        // answer false, alert requests an error.
        std::shared_ptr<ActivitySubscriptions> activityStream;
        std::shared_ptr<AlertSubscriptions> alertStream;
        std::shared_ptr<AlertDetailFetching> alertDetails;
        std::shared_ptr<AlertSuppressionManaging> alertSuppressions;
        // Writes the activity the daemon has accepted but not yet stored, so
        // a history read or count that follows sees it; none when every
        // accepted event is stored at once. May throw: the read then goes
        // on with what is stored.
        std::function<void()> storeAcceptedActivity;
        // Pushes rules and settings to every registered extension; calls
        // `done` once the push attempt has ended (from any thread). Never
        // fails towards the caller.
        std::function<void(Task done)> onRulesChanged;
        std::function<bool()> checkExtensionConnected;
        std::function<ExtensionSyncStatus()> syncStatus;
        std::function<ExtensionRuntimeStatus()> runtimeStatus;
        std::function<bool()> requestRuntimeRefresh;
        // Runs a request's task, concurrently with the connection's queue
        // and with other tasks.
        std::function<void(Task)> startTask;
        std::function<Date()> clock = Date::now;
    };

    // Size caps of arguments: one record, a batch of rules, a text.
    static constexpr std::size_t maximumRecordBytes = 1 << 20;
    static constexpr std::size_t maximumBatchBytes = 16 << 20;
    static constexpr std::size_t maximumTextBytes = 64 << 10;
    // Bounds of a page of activity.
    static constexpr std::int64_t maximumPageLimit = 10000;

    static std::shared_ptr<AppDaemonHandler> create(Dependencies dependencies, const std::string& homeDirectory);

    const std::string& clientHomeDirectory() const { return clientHomeDirectory_; }

    // AppConnectionHandler
    void receive(IpcMessage message) override;
    void setAppStreamProxy(RemoteProxy proxy) override;
    void clearAppStreamProxy() override;

    // AppDaemonProtocol
    void getRules(DataReply reply) override;
    void getEffectivePolicy(DataReply reply) override;
    void explainEffectivePolicy(Bytes activityEvent, DataReply reply) override;
    void getAlertDetail(std::string occurrenceID, DataReply reply) override;
    void subscribeToAlerts(BoolErrorReply reply) override;
    void unsubscribeFromAlerts(BoolErrorReply reply) override;
    void getAlertSuppressions(std::string occurrenceID, DataReply reply) override;
    void createAlertSuppression(std::string occurrenceID, std::string scope, DataReply reply) override;
    void deleteAlertSuppression(std::string suppressionID, BoolErrorReply reply) override;
    void addRule(Bytes rule, DataReply reply) override;
    void addRules(Bytes rules, DataReply reply) override;
    void updateRule(Bytes rule, BoolErrorReply reply) override;
    void deleteRule(std::string ruleID, BoolErrorReply reply) override;
    void getAppliedProtectionPacks(DataReply reply) override;
    void getCompiledProtectionPackDetail(std::string appliedPackID, DataReply reply) override;
    void applyProtectionPack(Bytes request, DataReply reply) override;
    void removeProtectionPack(std::string appliedPackID, BoolErrorReply reply) override;
    void ping(TextReply reply) override;
    void getDaemonVersion(TextReply reply) override;
    void isExtensionConnected(BoolReply reply) override;
    void getExtensionSyncStatus(TextReply reply) override;
    void getExtensionRuntimeStatus(TextReply reply) override;
    void requestExtensionRuntimeRefresh(BoolReply reply) override;
    void subscribeToActivity(Bytes filter, BoolErrorReply reply) override;
    void unsubscribeFromActivity(BoolErrorReply reply) override;
    void pauseActivityStream(BoolErrorReply reply) override;
    void resumeActivityStream(BoolErrorReply reply) override;
    void queryActivity(Bytes filter, std::int64_t limit, std::int64_t offset, PageReply reply) override;
    void getActivityCount(Bytes filter, CountReply reply) override;
    void clearActivity(BoolErrorReply reply) override;
    void getSettings(DataReply reply) override;
    void getRecoveryInfo(DataReply reply) override;
    void acknowledgeRecovery(BoolErrorReply reply) override;
    void updateSettings(Bytes settings, BoolErrorReply reply) override;
    void getStats(std::string period, DataReply reply) override;
    void getProfiles(DataReply reply) override;
    void updateProfile(Bytes profile, DataReply reply) override;
    void getProfileIDsWithRules(DataReply reply) override;
    void findOrCreateProfile(std::string bundlePath, DataReply reply) override;
    void getSigningInfo(std::string bundlePath, DataReply reply) override;
    void migrateRulesIdentity(std::string profileID, std::string identityTier, std::string identityValue,
                              MigrationReply reply) override;

    // The per-connection stream state, for tests.
    std::optional<UUID> activitySubscriberID() const;
    std::optional<UUID> alertSubscriberID() const;
    bool hasAppStreamProxy() const;

private:
    using ErrorMapper = DaemonError (*)(std::string);
    using DataBody = std::function<std::optional<Bytes>()>;
    using BoolBody = std::function<void()>;

    AppDaemonHandler(Dependencies dependencies, std::string clientHomeDirectory);

    // The frame: one task per request; the wrappers turn every failure into
    // a DaemonError reply (a DaemonError unchanged, anything else through
    // the mapper) and log it.
    void startTask(Task task);
    // Runs the body; its failure as the reply's error (logged), or nothing.
    std::optional<DaemonError> attempt(const std::function<void()>& body,
                                       ErrorMapper mapper = DaemonError::connectionFailed);
    void performRequest(DataBody body, DataReply reply, ErrorMapper mapper = DaemonError::connectionFailed);
    void performBoolRequest(BoolBody body, BoolErrorReply reply, ErrorMapper mapper = DaemonError::connectionFailed);
    // Runs `then` once the rule push has ended.
    void pushRules(Task then);

    // Rules.
    // With a requested profile no profile is inferred.
    PathRule convertRuleToPathRule(const Rule& rule, const std::optional<UUID>& requestedProfileID);
    std::optional<UUID> inferProfileID(const EditingIdentity& identity, const std::optional<std::string>& processPath);
    std::optional<UUID> ensureProfile(const std::string& path);
    // checkClientPath without throwing: a refusal is logged under `label`.
    bool isReadableClientPath(const std::string& path, const char* label) const;
    BatchRulePlan planRuleBatch(const std::vector<Rule>& rules);
    void resolveDeferred(const Rule& rule, const std::string& label);
    void resolveDeferredInOrder(std::vector<Rule> rules, std::string label);
    void runAddRule(Bytes data, DataReply reply);
    void runAddRules(Bytes data, DataReply reply);
    void runUpdateRule(Bytes data, BoolErrorReply reply);
    void runDeleteRule(std::string text, BoolErrorReply reply);
    void runMigrateRulesIdentity(std::string profileID, std::string tier, std::string value, MigrationReply reply);

    // Packs.
    bool isAppVisible(const AppliedProtectionPack& pack) const;
    std::optional<CompiledProtectionPackDetail> compiledPackDetail(const AppliedProtectionPack& pack) const;

    // Activity.
    void withSubscriber(const char* name, void (ActivitySubscriptions::*operation)(const UUID&), bool clears,
                        BoolErrorReply reply);
    // Runs storeAcceptedActivity; a failure is logged under the request's
    // name and does not stop it.
    void storeAcceptedActivity(const char* request);

    std::optional<RemoteProxy> currentProxy() const;
    // Throw connectionFailed while alerting is not wired in.
    AlertDetailFetching& alertDetails() const;
    AlertSuppressionManaging& alertSuppressions() const;

    const Dependencies dependencies_;
    const EffectivePolicyBuilder effectivePolicyBuilder_;
    const std::string clientHomeDirectory_;
    const log::Logger& logger_;

    mutable std::mutex mutex_;
    std::optional<RemoteProxy> appStreamProxy_;  // guarded by mutex_
    std::optional<UUID> subscriberId_;           // guarded by mutex_
    std::optional<UUID> alertSubscriberId_;      // guarded by mutex_
    // How many times the stream state was torn down; a subscription begun
    // before a teardown and finished after it is undone.
    std::uint64_t teardowns_ = 0;                // guarded by mutex_
};

} // namespace pellmark
