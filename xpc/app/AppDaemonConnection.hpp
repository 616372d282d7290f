// The application's one client of the daemon's service.
//
// State it owns: the connection to the daemon's socket, the reconnect
// cooldown, the stream handler and the state of both subscriptions. All of
// it lives on `actor`, a serial executor, and is touched nowhere else. The
// tables of waiting calls are shared with the connection's delivery queue
// and the time limits (each table has its own lock); the delegate
// registries have theirs. Completions and delegates run on `main`.
//
// Every request gets a fresh call identifier, a table entry and a time
// limit, and ends exactly once: by its reply, the transport's error, its
// time limit, or the bulk failure of an invalidation or a recovery reset.
// Only the version query and the two stream subscriptions retry (4
// attempts, waits of 50, 100 and 200 ms on the injected sleeper); a
// time-out is never retried. After an invalidation no connection is made
// for 2 s, the invalidation publisher fires, and the subscriptions that
// delegates still want are renewed on the next connection, which a timer
// makes once the cooldown has passed. resetForDaemonRecovery() drops the
// connection without a cooldown.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <sys/types.h>

#include "foundation/concurrency/ContinuousClock.hpp"
#include "foundation/concurrency/Executor.hpp"
#include "foundation/concurrency/Sleeper.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "platform/ipc/PeerRequirement.hpp"
#include "xpc/app/ActivityStreamDelegateRegistry.hpp"
#include "xpc/app/AlertStreamDelegateRegistry.hpp"
#include "xpc/app/AppDaemonConnectionProtocol.hpp"
#include "xpc/app/AppDaemonProxy.hpp"
#include "xpc/app/AppPendingCallTracker.hpp"
#include "xpc/app/AppStreamHandler.hpp"
#include "xpc/app/DaemonReplyAdapters.hpp"
#include "xpc/app/StreamingConfiguration.hpp"

namespace pellmark {

class EventLoop;

struct AppDaemonConnectionOptions {
    // Where the socket connections live; required unless a proxy is injected.
    EventLoop* loop = nullptr;
    // Empty: the daemon's service socket in the runtime directory.
    std::filesystem::path socketPath;
    // Who must be listening on the socket; required with `loop`.
    std::shared_ptr<const PeerRequirement> daemonRequirement;
    // Who may own the socket file; the connection's default when absent.
    std::optional<std::set<uid_t>> allowedServiceOwners;
    // The continuous clock of the cooldown; empty: the real one.
    std::function<ContinuousClock::time_point()> clock;
};

class AppDaemonConnection final : public AppDaemonConnectionProtocol,
                                  public std::enable_shared_from_this<AppDaemonConnection> {
public:
    using Duration = std::chrono::nanoseconds;
    using Options = AppDaemonConnectionOptions;

    static constexpr Duration reconnectCooldown = std::chrono::seconds(2);
    static constexpr int retryAttempts = 4;
    static constexpr Duration retryInitialDelay = std::chrono::milliseconds(50);

    // `proxy`: an injected stand-in for the daemon (no socket is used).
    // std::invalid_argument for a time limit not above zero, a missing
    // sleeper, or neither a proxy nor a loop with a requirement. Both
    // executors must outlive the connection and everything it started.
    static std::shared_ptr<AppDaemonConnection> create(Executor& actor, Executor& main,
                                                       std::shared_ptr<AppDaemonProxy> proxy,
                                                       StreamingConfiguration streamingConfig,
                                                       Duration requestTimeout, std::shared_ptr<Sleeper> retrySleeper,
                                                       Options options = {});
    ~AppDaemonConnection() override;

    // Typed operations (AppDaemonConnectionProtocol).
    void getRules(DaemonCompletion<std::vector<Rule>> done) override;
    void getEffectivePolicy(DaemonCompletion<std::vector<EffectivePolicyEntry>> done) override;
    void explainEffectivePolicy(ActivityEvent event, DaemonCompletion<EffectivePolicyExplanation> done) override;
    void getAlertDetail(UUID occurrenceID, DaemonCompletion<std::optional<AlertDetail>> done) override;
    void getAlertSuppressions(UUID occurrenceID, DaemonCompletion<std::vector<AlertSuppression>> done) override;
    void createAlertSuppression(UUID occurrenceID, AlertSuppressionScope scope,
                                DaemonCompletion<AlertSuppression> done) override;
    void deleteAlertSuppression(UUID id, DaemonCompletion<Nothing> done) override;
    void addRule(Rule rule, DaemonCompletion<AddRuleResult> done) override;
    void addRules(std::vector<Rule> rules, DaemonCompletion<std::vector<AddRuleResult>> done) override;
    void updateRule(Rule rule, DaemonCompletion<Nothing> done) override;
    void deleteRule(UUID id, DaemonCompletion<Nothing> done) override;
    void getAppliedProtectionPacks(DaemonCompletion<std::vector<AppliedProtectionPack>> done) override;
    void getCompiledProtectionPackDetail(UUID id,
                                         DaemonCompletion<std::optional<CompiledProtectionPackDetail>> done) override;
    void applyProtectionPack(ApplyProtectionPackRequest request, DaemonCompletion<AppliedProtectionPack> done) override;
    void removeProtectionPack(UUID id, DaemonCompletion<bool> done) override;
    void getDaemonVersion(DaemonCompletion<std::string> done) override;
    void isExtensionConnected(DaemonCompletion<bool> done) override;
    void getExtensionSyncStatus(DaemonCompletion<ExtensionSyncStatus> done) override;
    void getExtensionRuntimeStatus(DaemonCompletion<ExtensionRuntimeStatus> done) override;
    void requestExtensionRuntimeRefresh(DaemonCompletion<bool> done) override;
    void queryActivity(ActivityFilter filter, std::int64_t limit, std::int64_t offset,
                       DaemonCompletion<ActivityPage> done) override;
    void getActivityCount(ActivityFilter filter, DaemonCompletion<std::int64_t> done) override;
    void clearActivity(DaemonCompletion<Nothing> done) override;
    void subscribeToActivity(ActivityFilter filter, std::shared_ptr<ActivityStreamDelegate> delegate,
                             DaemonCompletion<Nothing> done) override;
    void unsubscribeFromActivity(DaemonCompletion<Nothing> done) override;
    void pauseActivityStream(DaemonCompletion<Nothing> done) override;
    void resumeActivityStream(DaemonCompletion<Nothing> done) override;
    void getStats(StatsPeriod period, DaemonCompletion<StatsSnapshot> done) override;
    void getSettings(DaemonCompletion<AppSettings> done) override;
    void getRecoveryInfo(DaemonCompletion<std::optional<DatabaseRecoveryInfo>> done) override;
    void acknowledgeRecovery(DaemonCompletion<Nothing> done) override;
    void updateSettings(AppSettings settings, DaemonCompletion<Nothing> done) override;
    void getProfiles(DaemonCompletion<std::vector<ApplicationProfile>> done) override;
    void getProfileIDsWithRules(DaemonCompletion<std::set<UUID>> done) override;
    void findOrCreateProfile(std::string bundlePath, DaemonCompletion<ApplicationProfile> done) override;
    void updateProfile(ApplicationProfile profile, DaemonCompletion<ApplicationProfile> done) override;
    void migrateRulesIdentity(UUID profileID, IdentityTier toTier, std::string identityValue,
                              DaemonCompletion<std::int64_t> done) override;
    Publisher<Nothing>& connectionInvalidatedPublisher() override { return invalidationSubject_; }
    Publisher<Nothing>& connectionInterruptedPublisher() override { return interruptionSubject_; }

    // Requests of this class alone.
    void ping(DaemonCompletion<std::string> done);
    void getSigningInfo(std::string bundlePath, DaemonCompletion<SignatureValidationResult> done);

    // Connects unless connected or cooling down; `done` (on main) learns
    // whether a connection is there.
    void connect(std::function<void(bool)> done = {});
    void isConnected(std::function<void(bool)> done);
    // Drops the connection without the cooldown and fails the calls waiting
    // on it; alert delivery is subscribed again when alert delegates exist.
    void resetForDaemonRecovery(std::function<void()> done = {});

    // Delegate registration; safe from any thread.
    void addDelegate(const std::shared_ptr<ActivityStreamDelegate>& delegate);
    void removeDelegate(const std::shared_ptr<ActivityStreamDelegate>& delegate);
    void addAlertDelegate(const std::shared_ptr<AlertStreamDelegate>& delegate);
    void removeAlertDelegate(const std::shared_ptr<AlertStreamDelegate>& delegate);

    // The calls waiting for their completion, for tests and diagnostics.
    std::size_t pendingCallCount() const;

private:
    using ErrorMapper = DaemonError (*)(const std::exception_ptr&);
    template <class T>
    using Continuation = std::function<void(AsyncResult<T>)>;
    template <class T>
    struct RetryState;

    AppDaemonConnection(Executor& actor, Executor& main, std::shared_ptr<AppDaemonProxy> proxy,
                        StreamingConfiguration streamingConfig, Duration requestTimeout,
                        std::shared_ptr<Sleeper> retrySleeper, Options options);

    // The request core, on the actor: `done` runs on the actor.
    template <class T>
    void performTypedRequest(const std::shared_ptr<PendingCallStorage<T>>& storage, std::string_view selector,
                             IpcArguments arguments, ReplyAdapter<T> adapter, Continuation<T> done,
                             ErrorMapper mapError);
    template <class T>
    void performWithRetry(int maxAttempts, Duration initialDelay, std::function<void(Continuation<T>)> operation,
                          Continuation<T> done);
    template <class T>
    void retryAttempt(std::shared_ptr<RetryState<T>> state);
    // A typed operation: enters the actor, builds the arguments, sends, and
    // delivers `produce`'s result (or the failure) on main.
    template <class T, class R>
    void request(const std::shared_ptr<PendingCallStorage<T>>& storage, std::string_view selector,
                 std::function<IpcArguments()> arguments, ReplyAdapter<T> adapter, std::function<R(T)> produce,
                 DaemonCompletion<R> done, bool retried = false, ErrorMapper mapError = nullptr);
    template <class R>
    void deliver(DaemonCompletion<R> done, AsyncResult<R> result);

    // Lifecycle, on the actor.
    void connectNow();
    std::shared_ptr<AppStreamHandler> makeStreamHandler();
    void handleConnectionInterrupted(const IpcConnection* which);
    void handleConnectionInvalidated(const IpcConnection* which);
    void resetNow(std::function<void()> done);
    bool subscriptionsWanted();
    void scheduleSubscriptionRenewal();
    void renewSubscriptions();

    // Subscriptions, on the actor; `done` runs on the actor.
    void subscribeNow(ActivityFilter filter, std::shared_ptr<ActivityStreamDelegate> delegate,
                      Continuation<Nothing> done);
    void subscribeIdle(ActivityFilter filter, std::shared_ptr<ActivityStreamDelegate> delegate, bool delegateAdded,
                       Continuation<Nothing> done);
    void widenSubscription(std::shared_ptr<ActivityStreamDelegate> delegate, bool delegateAdded,
                           Continuation<Nothing> done);
    void sendActivitySubscription(const ActivityFilter& filter, Continuation<Nothing> done);
    ActivityFilter subscriptionFilterWith(const ActivityFilter& filter);
    void waitForConcurrentSubscription(std::int64_t check, Continuation<bool> done);
    void flagRequest(std::string_view selector, Continuation<bool> done);
    void streamControl(std::string_view selector, const char* doneText, const char* falseReason,
                       DaemonCompletion<Nothing> done);
    void subscribeToAlertsIfNeeded(std::function<void()> then);
    void unsubscribeFromAlertsIfNeeded(std::function<void()> then);
    void recoverStreamingSubscriptionAfterInterruption(std::function<void()> then);
    void recoverAlertSubscriptionAfterInterruption(std::function<void()> then);

    Executor& actor_;
    Executor& main_;
    const std::shared_ptr<AppDaemonProxy> mockProxy_;
    const StreamingConfiguration streamingConfig_;
    const Duration requestTimeout_;
    const std::shared_ptr<Sleeper> retrySleeper_;
    const Options options_;
    AppPendingCallTracker pendingCalls_;
    Subject<Nothing> invalidationSubject_;
    Subject<Nothing> interruptionSubject_;
    const std::shared_ptr<ActivityStreamDelegateRegistry> delegateRegistry_ =
        std::make_shared<ActivityStreamDelegateRegistry>();
    const std::shared_ptr<AlertStreamDelegateRegistry> alertDelegateRegistry_ =
        std::make_shared<AlertStreamDelegateRegistry>();

    // On the actor only.
    std::shared_ptr<IpcConnection> connection_;
    std::optional<ContinuousClock::time_point> lastInvalidationTime_;
    std::shared_ptr<AppStreamHandler> streamHandler_;
    StreamingState streamingState_ = StreamingState::idle;
    bool isMockConnected_ = false;
    std::optional<ActivityFilter> desiredStreamingFilter_;
    bool isAlertDeliverySubscribed_ = false;
    bool isAlertDeliverySubscribing_ = false;
    // The subscriptions were lost with the connection and are renewed on
    // the next one; a renewal timer is waiting.
    bool subscriptionsLost_ = false;
    bool renewalScheduled_ = false;
};

} // namespace pellmark
