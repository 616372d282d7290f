// The machinery every client shares, whatever produces its events: the
// subscriptions, the mutes, the answer cache, the delivery queue and thread,
// the watchdog, and the register of unanswered events.
//
// Owns: everything above, under `mutex_`; the two threads (each holds the
// core alive while it runs). Never calls the handler, a ticket or a pending
// answer while holding `mutex_`.
// Hand-off: submit() either answers at once (muted, cached, unsubscribed,
// queue full, shutting down) or registers the event and queues it; from then
// on whoever answers first wins (the handler, the last release, the
// watchdog, shutdown()). A producer thread that must never wait (the
// fanotify reader) may call submit(): it takes the lock briefly and never
// waits on the handler.
// Facts only the handler needs (paths) may come late: a producer passes
// `complete`, which runs, outside the lock, only for an event that goes to
// the handler; the event is then checked once more (teardown may have
// begun, its executable's path may be muted) before it is queued.
// Early answers: a client may give `answerEarly`, which the producer's
// thread calls (outside the lock, the message retained as for a delivery)
// for an event bound for the handler, so that what needs no waiting is
// answered without a thread hop. It either takes the event as the handler
// would (answers, or lets the release allow it) and returns true, or does
// nothing with it and returns false; the event is then queued as usual.
// An event is offered only while the queue is empty and the delivery thread
// holds none: the handler sees one producer's events in arrival order.
// The watchdog is woken only when a new event's deadline comes before the
// time it already sleeps towards: one open at a time must not cost a wake.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/es/ESAnswer.hpp"
#include "platform/es/ESAnswerCache.hpp"
#include "platform/es/ESClientStatistics.hpp"
#include "platform/es/ESClock.hpp"
#include "platform/es/ESKernelTicket.hpp"
#include "platform/es/ESLogLimiter.hpp"
#include "platform/es/ESMessage.hpp"
#include "platform/es/EndpointSecurityClient.hpp"

namespace pellmark {

class ESPendingAnswer;

class ESClientCore : public std::enable_shared_from_this<ESClientCore> {
public:
    struct Settings {
        std::chrono::nanoseconds answerDeadline = std::chrono::seconds(2);
        std::size_t queueCapacity = 1024;
        std::size_t cacheCapacity = 16384;
        ESClock clock = esSteadyClock();
        // Without the thread, only expireOverdue() lets the watchdog act (the
        // simulator drives it from virtual time).
        bool watchdogThread = true;
        // Runs on the delivery thread just before the handler: the place for
        // facts that may open files (the reader thread must never open one).
        std::function<void(ESMessage&)> prepare;
        // Run on the producer's thread, in this order, for an event bound
        // for the handler: `prepareEarly` adds the facts `prepare` would,
        // from what is known without opening a file, and says whether it
        // could; `answerEarly` then tries to answer (see above).
        std::function<bool(ESMessage&)> prepareEarly;
        std::function<bool(const ESMessage&)> answerEarly;
    };
    // Called once per submitted message: true after the handler returned,
    // false when the message was settled without reaching it.
    using SettledCallback = std::function<void(bool delivered)>;
    // Adds to a message what only its handler needs.
    using CompleteMessage = std::function<void(ESMessage&)>;

    static std::shared_ptr<ESClientCore> start(ESMessageHandler handler, Settings settings);
    ~ESClientCore();
    ESClientCore(const ESClientCore&) = delete;
    ESClientCore& operator=(const ESClientCore&) = delete;

    void submit(std::shared_ptr<ESMessage> message, std::unique_ptr<ESKernelTicket> ticket,
                SettledCallback settled = {}, const CompleteMessage& complete = {});

    void subscribe(std::span<const ESKernelEventType> events);
    void unsubscribeAll();
    bool isSubscribed(ESKernelEventType type) const;
    void muteProcess(const ESAuditToken& process);
    void mutePath(std::string_view path);
    void clearCache();
    ESRespondResult respond(const ESMessage& message, const ESAnswer& answer);

    // Allows every queued and unanswered event, stops both threads, and from
    // then on answers every new event at once. Safe to call from the
    // handler itself. Returns how many events it allowed.
    std::size_t shutdown();
    bool isShuttingDown() const;

    // The watchdog's sweep: allows every unanswered event past its deadline
    // by the clock, and returns how many.
    std::size_t expireOverdue();

    ESClientStatistics statistics() const;
    void countOwnProcess() { ownProcess_.fetch_add(1, std::memory_order_relaxed); }
    void countKernelOverflow() { kernelOverflows_.fetch_add(1, std::memory_order_relaxed); }
    void countAnswerFailure() { answerFailures_.fetch_add(1, std::memory_order_relaxed); }
    void countDescriptorShortage() { descriptorShortages_.fetch_add(1, std::memory_order_relaxed); }

    // Counted by a pending answer that won the right to answer, before the
    // answer goes out, so a count is never behind what the opener sees.
    void countAnswer(ESAnswerSource source) {
        answeredBy_[static_cast<std::size_t>(source)].fetch_add(1, std::memory_order_relaxed);
    }
    // Filed by that pending answer: no longer waiting, and remembered when
    // reusable (see ESPendingAnswer::answer for when).
    void fileAnswer(const ESPendingAnswer& pending, const ESAnswer& answer, ESAnswerSource source);

private:
    struct QueuedMessage {
        std::shared_ptr<ESMessage> message;
        std::shared_ptr<ESPendingAnswer> pending; // none for notifications
        SettledCallback settled;
    };
    struct AuditTokenHash {
        std::size_t operator()(const ESAuditToken& token) const;
    };

    ESClientCore(ESMessageHandler handler, Settings settings);
    void runDelivery();
    void runWatchdog();
    // Whether the layer answers this event itself rather than delivering it.
    std::optional<ESAnswerSource> settledWithoutHandler(const ESMessage& message) const; // needs mutex_
    // Queues an authorisation for the handler unless the queue is full
    // (then says so); also wakes the watchdog when it had nothing to watch.
    std::optional<ESAnswerSource> enqueueLocked(std::shared_ptr<ESMessage>& message,
                                                const std::shared_ptr<ESPendingAnswer>& pending,
                                                SettledCallback& settled, bool& wakeWatchdog); // needs mutex_
    void logAnswerWithoutHandler(ESAnswerSource source, const ESMessage& message);
    // Offers the event to `answerEarly`; true when that took it.
    bool answeredEarly(ESMessage& message, ESPendingAnswer& pending);

    const ESMessageHandler handler_;
    const Settings settings_;
    ESLogLimiter logLimiter_;

    mutable std::mutex mutex_;
    std::condition_variable deliveryWake_;
    std::condition_variable watchdogWake_;
    bool stopping_ = false;                                   // guarded by mutex_
    std::uint32_t subscriptions_ = 0;                         // guarded by mutex_; a bit per event type
    std::unordered_set<ESAuditToken, AuditTokenHash> mutedProcesses_; // guarded by mutex_
    std::unordered_set<std::string> mutedPaths_;              // guarded by mutex_
    ESAnswerCache cache_;                                     // guarded by mutex_
    std::uint64_t cacheGeneration_ = 0;                       // guarded by mutex_
    std::uint64_t nextId_ = 1;                                // guarded by mutex_
    std::deque<QueuedMessage> queue_;                         // guarded by mutex_
    // The delivery thread holds an event taken from the queue.
    bool delivering_ = false;                                 // guarded by mutex_
    // Unanswered authorisations by arrival, hence by deadline.
    std::map<std::uint64_t, std::shared_ptr<ESPendingAnswer>> unanswered_; // guarded by mutex_
    // When the watchdog wakes by itself; the maximum while it waits untimed.
    ESTimePoint watchdogWakesAt_ = ESTimePoint::max(); // guarded by mutex_

    std::thread deliveryThread_;
    std::thread watchdogThread_;

    std::atomic<std::uint64_t> delivered_{0};
    std::atomic<std::uint64_t> deliveredEarly_{0};
    std::array<std::atomic<std::uint64_t>, esAnswerSourceCount> answeredBy_{};
    std::atomic<std::uint64_t> ownProcess_{0};
    std::atomic<std::uint64_t> kernelOverflows_{0};
    std::atomic<std::uint64_t> answerFailures_{0};
    std::atomic<std::uint64_t> descriptorShortages_{0};
};

} // namespace pellmark
