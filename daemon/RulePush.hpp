// The one routine that brings the registered extension up to date: builds
// the rule set, reads the default handlings and the pause flag, finds the
// extension's proxies (waiting 250, 500 and 750 ms while an extension is
// registered but no proxy can be had), hands everything to the rule sync
// manager, and marks the extension synced once the whole push went out.
// Every trigger (a registration, every rule or settings change) calls run().
//
// Ordering: pushes run one at a time on the executor, and a push ends only
// when every one of its messages has been written or has failed
// (PushDelivery). A trigger that arrives while a push runs sets a re-run
// flag: however many arrive, exactly one more push follows, with the rules
// as they are when it starts. So two pushes never interleave their
// sequences on the extension's connection.
//
// Synced means delivered: the extension is marked synced only when the
// push reached it whole (every message written, no proxy error, the
// endpoint still the one it was sent to). A push that sent nothing, lost a
// message or was overtaken by a new registration leaves the status as it
// is; the next trigger pushes again.
//
// State (running, re-run, the push in progress) is confined to the
// executor; run() only posts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/model/Rule.hpp"
#include "core/policy/DefaultHandling.hpp"
#include "daemon/ExtensionProxyProvider.hpp"
#include "daemon/RuleSyncManager.hpp"
#include "daemon/database/SettingsRepositoryProtocol.hpp"
#include "foundation/concurrency/Executor.hpp"
#include "foundation/concurrency/Sleeper.hpp"

namespace pellmark {

class RulePush : public std::enable_shared_from_this<RulePush> {
public:
    // The rule set in push order; throws when it cannot be built.
    using RuleSource = std::function<std::vector<Rule>()>;

    // Looks at the proxy list at most this many times.
    static constexpr int proxyLookAttempts = 4;
    // The wait before look k + 1 is k times this.
    static constexpr std::chrono::milliseconds proxyWaitStep{250};

    // `executor` (serial) and `sleeper` must outlive the push.
    static std::shared_ptr<RulePush> create(RuleSource rules, std::shared_ptr<SettingsRepositoryProtocol> settings,
                                            std::shared_ptr<ExtensionProxyProvider> extensions, Executor& executor,
                                            std::shared_ptr<Sleeper> sleeper);

    // Any thread; returns at once. Failures are logged, never reported.
    void run();
    // The same; `done` is called (on the executor) once a push that began
    // after this call has ended, however it ended, or at once when the push
    // is cancelled. Requests that must act only after the extension has the
    // new rules wait for it.
    void run(std::function<void()> done);
    // Ends a proxy wait in progress through the failure path and ignores
    // every later run (the daemon is stopping).
    void cancel();

private:
    struct Plan {
        std::vector<Rule> rules;
        DefaultHandling defaultHandling = DefaultHandling::pendingAllow;
        DefaultHandling signedDefaultHandling = DefaultHandling::pendingAllow;
        DefaultHandling untrustedDefaultHandling = DefaultHandling::pendingBlock;
        bool isProtectionPaused = false;
        // Given to every proxy of this push; holds its PushDelivery.
        ExtensionProxyProvider::FailureHandler onFailure;
    };

    RulePush(RuleSource rules, std::shared_ptr<SettingsRepositoryProtocol> settings,
             std::shared_ptr<ExtensionProxyProvider> extensions, Executor& executor, std::shared_ptr<Sleeper> sleeper);

    // Executor only.
    void trigger(std::function<void()> done);
    void begin();
    Plan makePlan(std::uint64_t push);
    void lookForProxies(std::shared_ptr<Plan> plan, std::vector<ExtensionProxy> proxies, int look);
    void send(std::shared_ptr<Plan> plan, std::vector<ExtensionProxy> proxies);
    void settled(std::uint64_t push, std::optional<std::string> failure);
    void fail(const std::string& reason);
    void finish();

    const RuleSource rules_;
    const std::shared_ptr<SettingsRepositoryProtocol> settings_;
    const std::shared_ptr<ExtensionProxyProvider> extensions_;
    const RuleSyncManager ruleSyncManager_{};
    Executor& executor_;
    const std::shared_ptr<Sleeper> sleeper_;
    std::stop_source stop_;

    // Executor only:
    bool running_ = false;
    bool rerunRequested_ = false;
    // Waiting for the push in progress, and for the push after it.
    std::vector<std::function<void()>> currentWaiters_;
    std::vector<std::function<void()>> nextWaiters_;
    std::uint64_t currentPush_ = 0;
    // Of the push waiting for its delivery to settle.
    struct Sent {
        std::size_t ruleCount = 0;
        std::vector<std::uint64_t> generations;
        bool handedOver = false;
    };
    std::optional<Sent> sent_;
};

} // namespace pellmark
