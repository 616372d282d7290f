/*
 * Runs the shared client core. submit() either settles an event at once or registers and queues
 * it; the delivery thread hands queued events to the handler; the watchdog thread allows
 * unanswered ones past their deadline; and shutdown() allows the rest. Shared state sits under
 * mutex_, while the handler, completion callbacks and pending answers run outside it. Pending
 * answers file their outcome through fileAnswer(), which drops them from the unanswered register
 * and remembers a reusable handler answer only if the cache generation they started under is still
 * current.
 */
#include "platform/es/ESClientCore.hpp"

#include <exception>
#include <functional>

#include "platform/es/ESLog.hpp"
#include "platform/es/ESPendingAnswer.hpp"

namespace pellmark {

namespace {

// Zero for a value beyond the known types: it can never be subscribed to.
std::uint32_t bitOf(ESKernelEventType type) {
    const auto value = static_cast<std::uint32_t>(type);
    // For example, value 3 gives bit 0x8; shifting by 32 or more would overflow, hence the zero.
    return value < 32 ? 1u << value : 0;
}

} // namespace

std::size_t ESClientCore::AuditTokenHash::operator()(const ESAuditToken& token) const {
    // The shift keeps a pid and a version whose hashes are equal from cancelling each other out.
    return std::hash<std::uint64_t>{}(token.pidVersion) ^ (std::hash<pid_t>{}(token.pid) << 1);
}

std::shared_ptr<ESClientCore> ESClientCore::start(ESMessageHandler handler, Settings settings) {
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<ESClientCore> core(new ESClientCore(std::move(handler), std::move(settings)));
    // Each lambda copies the shared pointer, so the core cannot be destroyed while either thread
    // runs.
    core->deliveryThread_ = std::thread([core] { core->runDelivery(); });
    if (core->settings_.watchdogThread) {
        core->watchdogThread_ = std::thread([core] { core->runWatchdog(); });
    }
    return core;
}

ESClientCore::ESClientCore(ESMessageHandler handler, Settings settings)
    : handler_(std::move(handler)),
      settings_(std::move(settings)),
      logLimiter_(settings_.clock),
      cache_(settings_.cacheCapacity) {}

// Both threads hold the core alive, so by now shutdown() has stopped them
// (or the delivery thread is finishing a handler that deleted the client and
// has let go of its reference).
ESClientCore::~ESClientCore() = default;

void ESClientCore::submit(std::shared_ptr<ESMessage> message, std::unique_ptr<ESKernelTicket> ticket,
                          SettledCallback settled, const CompleteMessage& complete) {
    // Notifications take no pending answer, cache lookup or watchdog. One that is muted,
    // unsubscribed or meets a full queue is only reported as not delivered.
    if (message->actionType == ESActionType::notify) {
        bool queued = false;
        {
            std::lock_guard lock(mutex_);
            if (!settledWithoutHandler(*message) && queue_.size() < settings_.queueCapacity) {
                queue_.push_back({std::move(message), nullptr, settled});
                queued = true;
            }
        }
        if (queued) {
            deliveryWake_.notify_one();
        } else if (settled) {
            settled(false);
        }
        return;
    }

    std::shared_ptr<ESPendingAnswer> pending;
    std::optional<ESAnswerSource> immediate;
    std::optional<ESAnswer> cached;
    bool wakeWatchdog = false;
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        // Ids rise with arrival, and each deadline adds the same answerDeadline to the clock at
        // arrival. The generation recorded here lets fileAnswer() reject answers that outlive a
        // clear.
        ESPendingAnswer::Origin origin{weak_from_this(), this, nextId_++, ESAnswerCacheKey::of(*message),
                                       cacheGeneration_, settings_.clock() + settings_.answerDeadline,
                                       std::this_thread::get_id()};
        pending = std::make_shared<ESPendingAnswer>(message->eventType, std::move(ticket), std::move(origin));
        // Bound before anyone else can see the event, so respond() can find its pending answer.
        ESMessageBinding::bind(*message, pending);
        pending->attach(message);

        immediate = settledWithoutHandler(*message);
        // The cache is consulted only when the layer would not settle the event anyway. A hit is
        // replayed below with answerCache as its source.
        if (!immediate && pending->origin().cacheKey) {
            if (const ESAnswer* reusable = cache_.find(*pending->origin().cacheKey)) {
                cached = *reusable;
                immediate = ESAnswerSource::answerCache;
            }
        }
        // With no completion and no early answers to run, the event is queued within this same
        // lock. A full queue leaves queued false and immediate set to queueFull.
        if (!immediate && !complete && !settings_.answerEarly) {
            immediate = enqueueLocked(message, pending, settled, wakeWatchdog);
            queued = !immediate;
        }
    }
    if (!immediate && !queued) {
        // Nobody else knows of the event yet: the message is still this
        // thread's alone. Should completing it fail, the event is allowed
        // here, whoever still holds the message.
        try {
            if (complete) {
                complete(*message);
            }
        } catch (...) {
            // Allowed as abandoned, then the exception goes on to the caller.
            pending->answer(ESAnswer::allowFor(message->eventType), ESAnswerSource::abandoned);
            if (settled) {
                settled(false);
            }
            throw;
        }
        if (settings_.answerEarly) {
            bool inOrder = false;
            {
                std::lock_guard lock(mutex_);
                // Rechecked because a mute, an unsubscribe or a shutdown may have come while
                // complete ran unlocked.
                immediate = settledWithoutHandler(*message);
                // Only with nothing before it at the handler: events are
                // handled, and their activity recorded, in arrival order.
                inOrder = queue_.empty() && !delivering_;
            }
            // If answeredEarly declines, the event falls through and is queued like any other.
            if (!immediate && inOrder && answeredEarly(*message, *pending)) {
                if (settled) {
                    settled(true);
                }
                return;
            }
        }
        std::lock_guard lock(mutex_);
        // A mute on the executable's path, which may have just been filled in, or a shutdown since
        // the last check settles the event here.
        immediate = settledWithoutHandler(*message);
        if (!immediate) {
            immediate = enqueueLocked(message, pending, settled, wakeWatchdog);
        }
    }
    if (immediate) {
        // A cache hit replays the stored answer; every other immediate source allows in the form
        // the event type takes. settled hears false because the handler never saw the event.
        pending->answer(cached ? *cached : ESAnswer::allowFor(message->eventType), *immediate);
        logAnswerWithoutHandler(*immediate, *message);
        if (settled) {
            settled(false);
        }
        return;
    }
    deliveryWake_.notify_one();
    // For example, with a wake-up planned at 5 s, a new deadline at 7 s wakes nobody, while one at
    // 3 s does.
    if (wakeWatchdog) {
        watchdogWake_.notify_one();
    }
}

bool ESClientCore::answeredEarly(ESMessage& message, ESPendingAnswer& pending) {
    // A prepareEarly that cannot supply the facts returns false, leaving the event to the delivery
    // thread.
    if (settings_.prepareEarly && !settings_.prepareEarly(message)) {
        return false;
    }
    // Held as the delivery thread holds it, so that the handler's own
    // retains and releases cannot allow it behind its back.
    pending.retain();
    // A throw leaves taken true: the event counts as taken and is left to the release below, as
    // after a handler that throws.
    bool taken = true;
    try {
        taken = settings_.answerEarly(message);
    } catch (const std::exception& error) {
        esLogger().error("Early answer threw: {}", error.what());
    } catch (...) {
        esLogger().error("Early answer threw a non-standard exception");
    }
    if (!taken) {
        // Untouched: the delivery thread takes it from here.
        pending.handOn();
        return false;
    }
    delivered_.fetch_add(1, std::memory_order_relaxed);
    deliveredEarly_.fetch_add(1, std::memory_order_relaxed);
    pending.release();
    return true;
}

std::optional<ESAnswerSource> ESClientCore::enqueueLocked(std::shared_ptr<ESMessage>& message,
                                                          const std::shared_ptr<ESPendingAnswer>& pending,
                                                          SettledCallback& settled, bool& wakeWatchdog) {
    if (queue_.size() >= settings_.queueCapacity) {
        return ESAnswerSource::queueFull;
    }
    // Computed before the push. While the watchdog waits untimed, watchdogWakesAt_ is the maximum,
    // so the first event always wakes it.
    wakeWatchdog = pending->origin().deadline < watchdogWakesAt_;
    // Keyed by id, so the watchdog finds the earliest deadline at begin() and fileAnswer() can
    // erase by id.
    unanswered_.emplace(pending->origin().id, pending);
    queue_.push_back({message, pending, std::move(settled)});
    return std::nullopt;
}

std::optional<ESAnswerSource> ESClientCore::settledWithoutHandler(const ESMessage& message) const {
    // The checks run in this order, so a stopping core reports teardown even for an unsubscribed
    // or muted event.
    if (stopping_) {
        return ESAnswerSource::teardown;
    }
    if ((subscriptions_ & bitOf(message.eventType)) == 0) {
        return ESAnswerSource::notSubscribed;
    }
    // The empty() tests skip hashing when nothing is muted.
    if (!mutedProcesses_.empty() && mutedProcesses_.contains(message.process.auditToken)) {
        return ESAnswerSource::mutedProcess;
    }
    const auto& path = message.process.executable.path;
    // An executable whose path is not yet known passes here; submit() checks again after complete
    // may have supplied it.
    if (!mutedPaths_.empty() && path && mutedPaths_.contains(*path)) {
        return ESAnswerSource::mutedPath;
    }
    return std::nullopt;
}

void ESClientCore::logAnswerWithoutHandler(ESAnswerSource source, const ESMessage& message) {
    // Only queue-full answers are logged, and the limiter keeps them from flooding the log; the
    // count given covers every such answer so far.
    if (source != ESAnswerSource::queueFull || !logLimiter_.shouldLog("queue-full")) {
        return;
    }
    esLogger().error("Delivery queue full ({} events): allowed an event of pid {} unseen; {} so far",
                   settings_.queueCapacity, message.process.auditToken.pid, statistics().answered(source));
}

void ESClientCore::runDelivery() {
    for (;;) {
        QueuedMessage next;
        {
            std::unique_lock lock(mutex_);
            // This also resets the flag after an already-answered event, whose continue skips the
            // reset below.
            delivering_ = false;
            // Stopping wins over a non-empty queue, because shutdown() has already taken and
            // settled the queued events.
            deliveryWake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
            delivering_ = true;
        }
        // The watchdog may have allowed it while it waited in the queue: the
        // access has happened, and the handler could only answer too late.
        if (next.pending && next.pending->isAnswered()) {
            if (next.settled) {
                next.settled(false);
            }
            continue;
        }
        // prepare runs only for events the handler will see, after the already-answered check.
        if (settings_.prepare) {
            settings_.prepare(*next.message);
        }
        delivered_.fetch_add(1, std::memory_order_relaxed);
        if (next.pending) {
            // The retain covers the handler call. The matching release runs even after a handler
            // that threw.
            next.pending->retain();
        }
        try {
            handler_(*next.message);
        } catch (const std::exception& error) {
            esLogger().error("Message handler threw: {}", error.what());
        } catch (...) {
            esLogger().error("Message handler threw a non-standard exception");
        }
        if (next.pending) {
            next.pending->release();
        }
        {
            // Before the producer hears of it, so its next event may be early.
            std::lock_guard lock(mutex_);
            delivering_ = false;
        }
        if (next.settled) {
            next.settled(true);
        }
    }
}

void ESClientCore::runWatchdog() {
    // The lock is held throughout, except while waiting or sweeping.
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const ESTimePoint now = settings_.clock();
        if (unanswered_.empty()) {
            // Keeps to a wake-up it already planned: events that come and
            // go before it then never have to wake it.
            if (watchdogWakesAt_ != ESTimePoint::max() && watchdogWakesAt_ > now) {
                watchdogWake_.wait_for(lock, watchdogWakesAt_ - now);
            } else {
                watchdogWakesAt_ = ESTimePoint::max();
                watchdogWake_.wait(lock);
            }
            continue;
        }
        // unanswered_ is ordered by id, so begin() holds the earliest deadline.
        const ESTimePoint deadline = unanswered_.begin()->second->origin().deadline;
        if (deadline > now) {
            // Recorded so that enqueueLocked can tell whether a new event needs to wake the
            // watchdog earlier.
            watchdogWakesAt_ = deadline;
            watchdogWake_.wait_for(lock, deadline - now);
            continue;
        }
        // expireOverdue() takes the lock itself and answers outside it.
        lock.unlock();
        expireOverdue();
        lock.lock();
    }
}

std::size_t ESClientCore::expireOverdue() {
    std::vector<std::shared_ptr<ESPendingAnswer>> overdue;
    {
        std::lock_guard lock(mutex_);
        const ESTimePoint now = settings_.clock();
        // Stops at the first entry not yet due, since every later entry has a later deadline.
        for (auto entry = unanswered_.begin();
             entry != unanswered_.end() && entry->second->origin().deadline <= now;) {
            overdue.push_back(std::move(entry->second));
            entry = unanswered_.erase(entry);
        }
    }
    std::size_t allowed = 0;
    for (const auto& pending : overdue) {
        // answer() returns false when the event was already answered; only this sweep's own
        // answers are counted.
        if (pending->answer(ESAnswer::allowFor(pending->eventType()), ESAnswerSource::deadline)) {
            ++allowed;
        }
    }
    if (allowed > 0 && logLimiter_.shouldLog("deadline")) {
        esLogger().error("Allowed {} event(s) not answered within {} ms; {} so far", allowed,
                       std::chrono::duration_cast<std::chrono::milliseconds>(settings_.answerDeadline).count(),
                       statistics().answered(ESAnswerSource::deadline));
    }
    return allowed;
}

std::size_t ESClientCore::shutdown() {
    // Taken out under the lock so that answers and callbacks run without it. Anything submitted
    // later sees stopping_ and is answered as teardown.
    std::map<std::uint64_t, std::shared_ptr<ESPendingAnswer>> unanswered;
    std::deque<QueuedMessage> queued;
    {
        std::lock_guard lock(mutex_);
        // A second call does nothing and returns 0.
        if (stopping_) {
            return 0;
        }
        stopping_ = true;
        unanswered.swap(unanswered_);
        queued.swap(queue_);
    }
    deliveryWake_.notify_all();
    watchdogWake_.notify_all();

    std::size_t allowed = 0;
    for (const auto& [id, pending] : unanswered) {
        if (pending->answer(ESAnswer::allowFor(pending->eventType()), ESAnswerSource::teardown)) {
            ++allowed;
        }
    }
    // Queued events are reported as not delivered. Their authorisations were also in unanswered
    // and have just been allowed.
    for (auto& entry : queued) {
        if (entry.settled) {
            entry.settled(false);
        }
    }
    queued.clear();

    if (watchdogThread_.joinable()) {
        watchdogThread_.join();
    }
    if (deliveryThread_.joinable()) {
        if (deliveryThread_.get_id() == std::this_thread::get_id()) {
            // Deleted from inside the handler: the thread ends by itself once
            // the handler returns.
            deliveryThread_.detach();
        } else {
            deliveryThread_.join();
        }
    }
    return allowed;
}

bool ESClientCore::isShuttingDown() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void ESClientCore::subscribe(std::span<const ESKernelEventType> events) {
    std::lock_guard lock(mutex_);
    for (ESKernelEventType type : events) {
        // Unknown types add no bit, because bitOf gives them zero.
        subscriptions_ |= bitOf(type);
    }
}

void ESClientCore::unsubscribeAll() {
    std::lock_guard lock(mutex_);
    subscriptions_ = 0;
}

bool ESClientCore::isSubscribed(ESKernelEventType type) const {
    std::lock_guard lock(mutex_);
    return (subscriptions_ & bitOf(type)) != 0;
}

void ESClientCore::muteProcess(const ESAuditToken& process) {
    std::lock_guard lock(mutex_);
    mutedProcesses_.insert(process);
}

void ESClientCore::mutePath(std::string_view path) {
    std::lock_guard lock(mutex_);
    mutedPaths_.emplace(path);
    // A producer that learns the executable's path only for events going
    // to the handler asks the cache first: no answer may stand there for an
    // executable muted since.
    cache_.clear();
    // Bumping the generation also keeps answers still being decided out of the emptied cache.
    ++cacheGeneration_;
}

void ESClientCore::clearCache() {
    std::lock_guard lock(mutex_);
    cache_.clear();
    // Answers still being decided were decided against what the caller is
    // now replacing: they must not land in the emptied cache.
    ++cacheGeneration_;
}

ESRespondResult ESClientCore::respond(const ESMessage& message, const ESAnswer& answer) {
    // A message never submitted, or submitted to another core, has no pending answer of this core
    // and is rejected.
    const auto& pending = ESMessageBinding::pendingOf(message);
    if (!pending || pending->origin().coreIdentity != this) {
        return ESRespondResult::errInvalidArgument;
    }
    // An open must be answered with flags, and anything else with an auth result.
    if (ESAnswer::formFor(pending->eventType()) != answer.form) {
        return ESRespondResult::errEventType;
    }
    return pending->answer(answer, ESAnswerSource::handler) ? ESRespondResult::success
                                                            : ESRespondResult::errDuplicateResponse;
}

void ESClientCore::fileAnswer(const ESPendingAnswer& pending, const ESAnswer& answer, ESAnswerSource source) {
    const auto& origin = pending.origin();
    std::lock_guard lock(mutex_);
    // Erasing does nothing when the watchdog or shutdown has already removed the entry.
    unanswered_.erase(origin.id);
    // Only the handler's own answers are remembered, and only when no clear
    // came between the event's arrival and its answer.
    if (source == ESAnswerSource::handler && answer.cache && origin.cacheKey && !stopping_ &&
        origin.cacheGeneration == cacheGeneration_) {
        // At capacity this evicts the oldest inserted key.
        cache_.insertOrAssign(*origin.cacheKey, answer);
    }
}

ESClientStatistics ESClientCore::statistics() const {
    ESClientStatistics statistics;
    // Each counter is loaded on its own, so under concurrent updates the counters may come from
    // slightly different moments.
    statistics.delivered = delivered_.load(std::memory_order_relaxed);
    statistics.deliveredEarly = deliveredEarly_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < esAnswerSourceCount; ++i) {
        statistics.answeredBy[i] = answeredBy_[i].load(std::memory_order_relaxed);
    }
    statistics.ownProcess = ownProcess_.load(std::memory_order_relaxed);
    statistics.kernelOverflows = kernelOverflows_.load(std::memory_order_relaxed);
    statistics.answerFailures = answerFailures_.load(std::memory_order_relaxed);
    statistics.descriptorShortages = descriptorShortages_.load(std::memory_order_relaxed);
    return statistics;
}

} // namespace pellmark
