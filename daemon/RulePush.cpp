/*
 * Pushes the stored rules and default handlings to every registered extension endpoint, one push
 * at a time. Requests arriving mid-push merge into a single re-run. Each push builds a plan and
 * collects proxies, retrying with growing waits while connections exist but no proxy is ready. It
 * then sends through ruleSyncManager_ and waits for the delivery to settle before marking the
 * reached generations synced. The push state is reached only through tasks posted to executor_,
 * and every deferred callback holds the push weakly.
 */
#include "daemon/RulePush.hpp"

#include "daemon/DaemonLog.hpp"

#include "core/model/PellmarkConstants.hpp"
#include "core/policy/AppSettings.hpp"
#include "foundation/concurrency/ExceptionText.hpp"
#include "daemon/PushDelivery.hpp"

namespace pellmark {

std::shared_ptr<RulePush> RulePush::create(RuleSource rules, std::shared_ptr<SettingsRepositoryProtocol> settings,
                                           std::shared_ptr<ExtensionProxyProvider> extensions, Executor& executor,
                                           std::shared_ptr<Sleeper> sleeper) {
    // Owned by a shared_ptr from the start, since every posted task and callback reaches the push
    // through weak_from_this().
    return std::shared_ptr<RulePush>(
        new RulePush(std::move(rules), std::move(settings), std::move(extensions), executor, std::move(sleeper)));
}

RulePush::RulePush(RuleSource rules, std::shared_ptr<SettingsRepositoryProtocol> settings,
                   std::shared_ptr<ExtensionProxyProvider> extensions, Executor& executor,
                   std::shared_ptr<Sleeper> sleeper)
    : rules_(std::move(rules)), settings_(std::move(settings)), extensions_(std::move(extensions)), executor_(executor),
      sleeper_(std::move(sleeper)) {}

void RulePush::run() { run(nullptr); }

void RulePush::run(std::function<void()> done) {
    executor_.post([weak = weak_from_this(), done = std::move(done)]() mutable {
        if (auto self = weak.lock()) {
            self->trigger(std::move(done));
        } else if (done) {
            done();
        }
    });
}

// Stops new pushes and re-runs from starting; its token is also handed to the retry wait.
void RulePush::cancel() { stop_.request_stop(); }

// MARK: - One push at a time

void RulePush::trigger(std::function<void()> done) {
    if (stop_.stop_requested()) {
        if (done) done();
        return;
    }
    if (running_) {
        // The push in progress may have read the rules before the caller's
        // change: the caller waits for the next one.
        rerunRequested_ = true;
        if (done) nextWaiters_.push_back(std::move(done));
        return;
    }
    running_ = true;
    // These waiters are released when this push finishes, whether it succeeded or failed.
    if (done) currentWaiters_.push_back(std::move(done));
    begin();
}

void RulePush::finish() {
    // The current waiters go first. Example: two runs arrive during a push; both are queued in
    // nextWaiters_ and served by one re-run.
    for (auto& waiter : std::exchange(currentWaiters_, {})) waiter();
    if (rerunRequested_ && !stop_.stop_requested()) {
        rerunRequested_ = false;
        currentWaiters_ = std::exchange(nextWaiters_, {});
        begin();
        return;
    }
    rerunRequested_ = false;
    running_ = false;
    // Stopped with a re-run still wanted: it will not come.
    for (auto& waiter : std::exchange(nextWaiters_, {})) waiter();
}

// MARK: - The push

void RulePush::begin() {
    // Each push gets a number that its delivery carries back; settled ignores any push but the
    // latest.
    const std::uint64_t push = ++currentPush_;
    std::shared_ptr<Plan> plan;
    try {
        plan = std::make_shared<Plan>(makePlan(push));
    } catch (const std::exception& error) {
        // A failed rules or settings read ends the push through fail, which still releases the
        // waiters.
        fail(error.what());
        return;
    }
    // The plan's failure handler goes into every proxy, which ties the delivery's lifetime to the
    // messages sent through them.
    std::vector<ExtensionProxy> proxies = extensions_->currentProxies(plan->onFailure);
    lookForProxies(std::move(plan), std::move(proxies), 1);
}

RulePush::Plan RulePush::makePlan(std::uint64_t push) {
    Plan plan;
    plan.rules = rules_();
    // Unset (or undecodable) handlings take the built-in ones; a failed
    // read ends the push before anything is sent.
    constexpr AppSettings defaults = AppSettings::defaults();
    plan.defaultHandling =
        settings_->get<DefaultHandling>(SettingKey::defaultHandling).value_or(defaults.defaultHandling);
    plan.signedDefaultHandling =
        settings_->get<DefaultHandling>(SettingKey::signedDefaultHandling).value_or(defaults.signedDefaultHandling);
    plan.untrustedDefaultHandling = settings_->get<DefaultHandling>(SettingKey::untrustedDefaultHandling)
                                        .value_or(defaults.untrustedDefaultHandling);
    try {
        plan.isProtectionPaused =
            settings_->get<bool>(SettingKey::isProtectionPaused).value_or(defaults.isProtectionPaused);
    } catch (const std::exception&) {
        // Protecting is the safe reading of a flag that cannot be read.
        plan.isProtectionPaused = false;
    }

    // The delivery lives only inside onFailure. Its callback may fire on whatever thread lets go
    // last, so it only posts back to the executor.
    auto delivery = std::make_shared<PushDelivery>(
        [weak = weak_from_this(), push](std::optional<std::string> failure) {
            auto self = weak.lock();
            if (!self) return;
            self->executor_.post([weak, push, failure = std::move(failure)]() mutable {
                if (auto owner = weak.lock()) owner->settled(push, std::move(failure));
            });
        });
    plan.onFailure = [delivery](const std::string& reason) { delivery->fail(reason); };
    return plan;
}

void RulePush::lookForProxies(std::shared_ptr<Plan> plan, std::vector<ExtensionProxy> proxies, int look) {
    // Sends at once if there are proxies, no connections to wait for, or the attempts are used up.
    // Wait k lasts k steps, so there are at most proxyLookAttempts minus one waits before sending
    // anyway.
    if (!proxies.empty() || extensions_->connectionCount() < 1 || look >= proxyLookAttempts) {
        send(std::move(plan), std::move(proxies));
        return;
    }
    daemonLog().info("Rule push: 0 proxies, {} conn(s), retrying ({}/{})", extensions_->connectionCount(), look,
                  proxyLookAttempts);
    sleeper_->sleep(look * proxyWaitStep, stop_.get_token(),
                    [weak = weak_from_this(), plan, look](std::exception_ptr error) {
                        auto self = weak.lock();
                        if (!self) return;
                        self->executor_.post([weak, plan, look, error] {
                            auto owner = weak.lock();
                            if (!owner) return;
                            // A wait ending in error fails the push; the plan dropped here then
                            // settles against no stored send and is ignored.
                            if (error) {
                                owner->fail(exceptionText(error));
                                return;
                            }
                            owner->lookForProxies(plan, owner->extensions_->currentProxies(plan->onFailure),
                                                  look + 1);
                        });
                    });
}

void RulePush::send(std::shared_ptr<Plan> plan, std::vector<ExtensionProxy> proxies) {
    Sent sent{.ruleCount = plan->rules.size(), .generations = {}, .handedOver = false};
    std::vector<std::shared_ptr<ExtensionHealthProtocol>> targets;
    for (const ExtensionProxy& proxy : proxies) {
        targets.push_back(proxy.proxy);
        // Generations are kept in proxy order, alongside the targets handed to pushRules.
        sent.generations.push_back(proxy.generation);
    }
    sent.handedOver = ruleSyncManager_.pushRules(targets, plan->rules, plan->defaultHandling,
                                                 plan->signedDefaultHandling, plan->untrustedDefaultHandling,
                                                 plan->isProtectionPaused);
    if (proxies.empty() && extensions_->connectionCount() > 0) {
        daemonLog().error("Rule push: extensions connected but no proxies after {} attempts", proxyLookAttempts);
    }
    // Stored before the references below are dropped, so the settle this push triggers can find
    // it.
    sent_ = std::move(sent);
    // Letting go of the proxies and the plan leaves the push's failure
    // handler only with the messages still on their way: the delivery
    // settles once they are all written or failed.
    targets.clear();
    proxies.clear();
    plan.reset();
}

void RulePush::settled(std::uint64_t push, std::optional<std::string> failure) {
    // A push that ended early settles too, later; only the push that sent
    // and waits counts.
    if (push != currentPush_ || !sent_) return;
    const Sent sent = *std::exchange(sent_, std::nullopt);
    // Marks synced only when the rules were handed over and no message failed; markSynced ignores
    // generations that were replaced meanwhile.
    if (sent.handedOver && !failure) {
        for (const std::uint64_t generation : sent.generations) extensions_->markSynced(generation);
    } else if (sent.handedOver) {
        daemonLog().error("Rule push did not reach the extension whole: {}", *failure);
    }
    daemonLog().info("Pushed {} rules to {} extension(s)", sent.ruleCount, sent.generations.size());
    // Releases the waiters and may start the queued re-run.
    finish();
}

void RulePush::fail(const std::string& reason) {
    daemonLog().error("Failed to push rules: {}", reason);
    // No send is stored on this path, so a later settle of this push's delivery changes nothing.
    finish();
}

} // namespace pellmark
