// The client contract, proved on the simulator: every authorisation is
// answered exactly once, retains keep a message answerable, muted and cached
// accesses never reach the handler, and deleting a client leaves no process
// waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/es/ESMessageBuilders.hpp"
#include "platform/es/FakeEndpointSecurity.hpp"

namespace pellmark {
namespace {

using namespace std::chrono_literals;

// Exec is not listed here, so OnlySubscribedEventTypesReachTheHandler can deliver a type the
// client starts out unsubscribed from.
const ESKernelEventType allAuthEvents[] = {ESKernelEventType::authOpen, ESKernelEventType::authUnlink, ESKernelEventType::authRename,
                                     ESKernelEventType::authProcSuspendResume};

class SimulatorTest : public ::testing::Test {
protected:
    using Handler = std::function<void(EndpointSecurityClient&, const ESMessage&)>;

    // Every test begins with default options; a test that needs others calls start again.
    void SetUp() override { start({}); }

    void start(FakeEndpointSecurity::Options options) {
        // The old client is released first, while the simulator that created it still exists.
        client_.reset();
        simulator_ = std::make_unique<FakeEndpointSecurity>(options);
        // Runs on the delivery thread. It records the open path under the mutex (empty for other
        // events or for opens without a path), then forwards to whatever handler_ holds now, since
        // tests swap it mid-test. It dereferences client_, which is set only after newClient
        // returns, so nothing may be delivered before start finishes.
        auto outcome = simulator_->newClient([this](const ESMessage& message) {
            {
                std::lock_guard lock(mutex_);
                handled_.push_back(message.open() && message.open()->file.path ? *message.open()->file.path : "");
            }
            handler_(*client_, message);
        });
        ASSERT_EQ(outcome.result, ESNewClientResult::success);
        // Keeps the fake-typed handle, which offers deliver and statistics, in place of the
        // outcome's interface pointer.
        client_ = simulator_->latestClient();
        ASSERT_EQ(client_->subscribe(allAuthEvents), ESReturn::success);
    }

    // Blocks until the delivery is settled. Tests that need messages in flight at the same time
    // call client_->deliver directly.
    std::shared_ptr<SimulatedDelivery> deliver(ESMessage message) {
        auto delivery = client_->deliver(std::move(message));
        EXPECT_TRUE(delivery->waitUntilSettled());
        return delivery;
    }

    // Returns a copy, so the caller reads it without holding the lock.
    std::vector<std::string> handled() const {
        std::lock_guard lock(mutex_);
        return handled_;
    }

    // Answers allow in the event's form; opens of paths containing "secret"
    // are denied, and every answer may be reused unless the path contains
    // "nocache".
    static void decideByPath(EndpointSecurityClient& client, const ESMessage& message) {
        // Events other than opens get an empty path, so they are always allowed and always
        // cacheable.
        const std::string path = message.open() ? message.open()->file.path.value_or("") : "";
        const bool cache = path.find("nocache") == std::string::npos;
        if (message.eventType == ESKernelEventType::authOpen) {
            // Flags of 0 deny the open; esAllowAllFlags allows it.
            client.respondFlagsResult(message, path.find("secret") != std::string::npos ? 0 : esAllowAllFlags,
                                      cache);
        } else {
            client.respondAuthResult(message, ESAuthResult::allow, cache);
        }
    }

    const ESProcess process_ = makeProcess();
    std::unique_ptr<FakeEndpointSecurity> simulator_;
    std::shared_ptr<FakeEndpointSecurityClient> client_;
    Handler handler_ = decideByPath;
    mutable std::mutex mutex_;
    std::vector<std::string> handled_; // guarded by mutex_
};

// In each case the handler gives c.answer and then tries a second allow. The first must succeed
// and the second must be refused as a duplicate. Only the first answer is recorded, and no retain
// is left once the handler returns.
TEST_F(SimulatorTest, HandlerAnswersReachTheKernelExactlyOnce) {
    const struct {
        const char* name;
        ESMessage message;
        ESAnswer answer;
    } cases[] = {
        {"open allowed", makeOpenMessage(process_, "/home/al/a"), ESAnswer::withFlags(esAllowAllFlags, true)},
        {"open denied", makeOpenMessage(process_, "/home/al/b"), ESAnswer::withFlags(0, false)},
        {"unlink denied", makeUnlinkMessage(process_, "/home/al/c"), ESAnswer::withAuthResult(ESAuthResult::deny, true)},
        {"rename allowed", makeRenameToNewPathMessage(process_, "/home/al/d", "/tmp", "e"),
         ESAnswer::withAuthResult(ESAuthResult::allow, false)},
        {"suspend denied", makeSuspendResumeMessage(process_, makeProcess(7)),
         ESAnswer::withAuthResult(ESAuthResult::deny, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ESRespondResult second = ESRespondResult::success;
        // Captures c and second by reference; deliver waits for settlement, so second is set
        // before it is checked.
        handler_ = [&](EndpointSecurityClient& client, const ESMessage& message) {
            const auto respond = [&](const ESAnswer& answer) {
                // Picks the respond call that matches the answer's form: flags, or an auth result.
                return answer.form == ESAnswer::Form::flags
                           ? client.respondFlagsResult(message, answer.flags, answer.cache)
                           : client.respondAuthResult(message, answer.result, answer.cache);
            };
            EXPECT_EQ(respond(c.answer), ESRespondResult::success);
            second = respond(ESAnswer::allowFor(message.eventType));
        };
        const auto delivery = deliver(c.message);
        EXPECT_TRUE(delivery->reachedHandler());
        EXPECT_EQ(delivery->answers(), (std::vector<SimulatedAnswer>{{c.answer, ESAnswerSource::handler}}));
        EXPECT_EQ(second, ESRespondResult::errDuplicateResponse);
        EXPECT_EQ(delivery->retainCount(), 0);
    }
}

TEST_F(SimulatorTest, RefusesAnswersOfTheWrongFormOrForOtherMessages) {
    // A client from a separate simulator. Its answers to this simulator's messages are rejected as
    // invalid arguments.
    auto other = FakeEndpointSecurity().newClient([](const ESMessage&) {}).client;
    // Never delivered, so answering it is also an invalid argument.
    const ESMessage undelivered = makeOpenMessage(process_, "/x");
    ESRespondResult openWithAuth{}, unlinkWithFlags{}, byOtherClient{}, notDelivered{};
    handler_ = [&](EndpointSecurityClient& client, const ESMessage& message) {
        if (message.eventType == ESKernelEventType::authOpen) {
            openWithAuth = client.respondAuthResult(message, ESAuthResult::deny, false);
            byOtherClient = other->respondFlagsResult(message, 0, false);
            notDelivered = client.respondFlagsResult(undelivered, 0, false);
        } else {
            unlinkWithFlags = client.respondFlagsResult(message, 0, false);
        }
    };
    const auto open = deliver(makeOpenMessage(process_, "/a"));
    const auto unlink = deliver(makeUnlinkMessage(process_, "/b"));

    // A form mismatch gives errEventType in both directions: an auth result for an open, or flags
    // for an unlink.
    EXPECT_EQ(openWithAuth, ESRespondResult::errEventType);
    EXPECT_EQ(unlinkWithFlags, ESRespondResult::errEventType);
    EXPECT_EQ(byOtherClient, ESRespondResult::errInvalidArgument);
    EXPECT_EQ(notDelivered, ESRespondResult::errInvalidArgument);
    // Nothing valid was said, so the last release allowed both.
    EXPECT_EQ(open->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::withFlags(esAllowAllFlags, false),
                                                              ESAnswerSource::releasedUnanswered}}));
    EXPECT_EQ(unlink->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::withAuthResult(ESAuthResult::allow, false),
                                                                ESAnswerSource::releasedUnanswered}}));
}

TEST_F(SimulatorTest, UnansweredMessagesAreAllowedInTheirFormWhenLastReleased) {
    // The handler answers nothing, so each message's only retain is the delivery's. Releasing it
    // allows the event in its own form, without the cache flag.
    handler_ = [](EndpointSecurityClient&, const ESMessage&) {};
    const ESMessage messages[] = {makeOpenMessage(process_, "/a"), makeUnlinkMessage(process_, "/b"),
                                  makeRenameMessage(process_, "/c", "/d"),
                                  makeSuspendResumeMessage(process_, std::nullopt)};
    for (const auto& message : messages) {
        const auto delivery = deliver(message);
        EXPECT_EQ(delivery->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::allowFor(message.eventType),
                                                                       ESAnswerSource::releasedUnanswered}}));
    }
    // Four messages were left unanswered, so the statistics count four such answers.
    EXPECT_EQ(client_->statistics().answered(ESAnswerSource::releasedUnanswered), 4u);
}

TEST_F(SimulatorTest, RetainedMessagesStayAnswerableAfterTheHandlerReturns) {
    int retainsInHandler = 0;
    handler_ = [&](EndpointSecurityClient&, const ESMessage& message) {
        // Adds the handler's own retain, so the count seen inside the handler is 2.
        retainMessage(message);
        retainsInHandler = messageRetainCount(message);
    };
    const auto answered = deliver(makeOpenMessage(process_, "/a"));
    const auto forgotten = deliver(makeUnlinkMessage(process_, "/b"));

    EXPECT_EQ(retainsInHandler, 2); // the delivery's and the handler's
    // After the handler returns, the delivery's retain is gone but the handler's remains, so
    // neither message has been answered yet.
    for (const auto& delivery : {answered, forgotten}) {
        EXPECT_EQ(delivery->retainCount(), 1);
        EXPECT_TRUE(delivery->answers().empty());
    }

    // An answer given after the handler has returned is still accepted while the message is
    // retained. The forgotten message is allowed only when its last retain is released.
    EXPECT_EQ(client_->respondFlagsResult(answered->message(), 0, false), ESRespondResult::success);
    releaseMessage(answered->message());
    releaseMessage(forgotten->message());

    EXPECT_EQ(answered->answers(),
              (std::vector<SimulatedAnswer>{{ESAnswer::withFlags(0, false), ESAnswerSource::handler}}));
    EXPECT_EQ(forgotten->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::allowFor(ESKernelEventType::authUnlink),
                                                                   ESAnswerSource::releasedUnanswered}}));
    EXPECT_EQ(answered->retainCount(), 0);
    EXPECT_EQ(forgotten->retainCount(), 0);
}

TEST_F(SimulatorTest, WatchdogAllowsAStalledMessageAtItsDeadline) {
    // The handler retains without answering, so only the watchdog can settle the message.
    handler_ = [](EndpointSecurityClient&, const ESMessage& message) { retainMessage(message); };
    const auto delivery = deliver(makeOpenMessage(process_, "/a"));

    // The deadline is 2000 ms after delivery: at 1999 ms nothing has been sent, and 1 ms later the
    // watchdog allows the open.
    simulator_->advanceTime(1999ms);
    EXPECT_TRUE(delivery->answers().empty());
    simulator_->advanceTime(1ms);
    EXPECT_EQ(delivery->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::allowFor(ESKernelEventType::authOpen),
                                                                  ESAnswerSource::deadline}}));

    // Once the deadline has answered, a late handler answer is a duplicate, and the final release
    // adds no second answer.
    EXPECT_EQ(client_->respondFlagsResult(delivery->message(), 0, true), ESRespondResult::errDuplicateResponse);
    releaseMessage(delivery->message());
    EXPECT_EQ(delivery->answers().size(), 1u);
    EXPECT_EQ(client_->statistics().answered(ESAnswerSource::deadline), 1u);
}

TEST_F(SimulatorTest, WatchdogAllowsMessagesQueuedBehindAStalledHandler) {
    std::promise<void> entered;
    std::promise<void> proceed;
    auto mayProceed = proceed.get_future().share();
    // Only the first call blocks, until proceed is set; the second message waits in the queue
    // behind it.
    handler_ = [&, first = true](EndpointSecurityClient&, const ESMessage&) mutable {
        if (std::exchange(first, false)) {
            entered.set_value();
            mayProceed.wait();
        }
    };
    const auto stalled = client_->deliver(makeOpenMessage(process_, "/a"));
    const auto queued = client_->deliver(makeOpenMessage(process_, "/b"));
    entered.get_future().wait();

    // Three seconds passes the deadline of both the running message and the queued one while the
    // handler is still blocked.
    simulator_->advanceTime(3s);
    proceed.set_value();
    ASSERT_TRUE(stalled->waitUntilSettled());
    ASSERT_TRUE(queued->waitUntilSettled());

    for (const auto& delivery : {stalled, queued}) {
        EXPECT_EQ(delivery->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::allowFor(ESKernelEventType::authOpen),
                                                                      ESAnswerSource::deadline}}));
    }
    // Allowed already: the handler would only have answered too late.
    EXPECT_FALSE(queued->reachedHandler());
    // The handled list holds only "/a": "/b" was answered by the deadline before it was
    // dispatched, so it was skipped.
    EXPECT_EQ(handled(), std::vector<std::string>{"/a"});
}

TEST_F(SimulatorTest, ExactlyOneOfManyRacingAnswersIsSent) {
    // Retaining keeps each message open, so the racing answers, the deadline and the release all
    // compete for it.
    handler_ = [](EndpointSecurityClient&, const ESMessage& message) { retainMessage(message); };
    // Twenty rounds give the threads many chances to interleave differently.
    for (int round = 0; round < 20; ++round) {
        const auto delivery = deliver(makeOpenMessage(process_, "/race"));
        std::atomic<int> successes{0};
        std::vector<std::thread> answerers;
        // Four threads answer at once, alternating deny and allow; a fifth advances past the
        // deadline and a sixth drops the last retain.
        for (int i = 0; i < 4; ++i) {
            answerers.emplace_back([&, i] {
                if (client_->respondFlagsResult(delivery->message(), i % 2 == 0 ? 0 : esAllowAllFlags, false) ==
                    ESRespondResult::success) {
                    ++successes;
                }
            });
        }
        answerers.emplace_back([&] { simulator_->advanceTime(3s); });
        answerers.emplace_back([&] { releaseMessage(delivery->message()); });
        for (auto& thread : answerers) {
            thread.join();
        }
        const auto answers = delivery->answers();
        ASSERT_EQ(answers.size(), 1u);
        // Exactly one answer is recorded. A respond call succeeds only if the handler source won;
        // if the deadline or the release got there first, every respond call got a duplicate
        // error.
        EXPECT_EQ(successes.load(), answers[0].source == ESAnswerSource::handler ? 1 : 0);
    }
}

TEST_F(SimulatorTest, MutedProcessesAndLiteralPathsAreAllowedWithoutDelivery) {
    // Mutes one process instance, pid 4242 at version 1, and one exact executable path.
    ASSERT_EQ(client_->muteProcess({4242, 1}), ESReturn::success);
    ASSERT_EQ(client_->mutePath("/usr/bin/ssh", ESMutePathType::literal), ESReturn::success);
    const auto processWith = [](pid_t pid, std::uint64_t version, std::string path) {
        ESProcess process = makeProcess(pid, std::move(path));
        process.auditToken.pidVersion = version;
        return process;
    };
    const struct {
        const char* name;
        ESProcess process;
        std::optional<ESAnswerSource> mutedBy;
    } cases[] = {
        {"muted instance", processWith(4242, 1, "/usr/bin/cat"), ESAnswerSource::mutedProcess},
        {"same pid, later instance", processWith(4242, 2, "/usr/bin/cat"), std::nullopt},
        {"muted executable", processWith(77, 5, "/usr/bin/ssh"), ESAnswerSource::mutedPath},
        {"longer path", processWith(77, 5, "/usr/bin/ssh-agent"), std::nullopt},
        {"parent directory", processWith(77, 5, "/usr/bin"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case unlinks the same file; only the acting process differs.
        const auto delivery = deliver(makeUnlinkMessage(c.process, "/home/al/x"));
        EXPECT_EQ(delivery->reachedHandler(), !c.mutedBy);
        ASSERT_EQ(delivery->answers().size(), 1u);
        EXPECT_EQ(delivery->answer()->source, c.mutedBy.value_or(ESAnswerSource::handler));
    }
}

TEST_F(SimulatorTest, ReusableAnswersServeRepeatsOfTheSameAccessOnly) {
    // The first delivery lets the handler's cacheable answer be stored, and the second is the
    // repeat that should be served from the cache.
    const auto primeAndRepeat = [&](const ESMessage& message) {
        deliver(message);
        return deliver(message);
    };
    const auto allowRepeat = primeAndRepeat(makeOpenMessage(process_, "/home/al/a"));
    // Denials are cached too: "/home/al/secret" gets flags 0 with the cache flag set.
    const auto denyRepeat = primeAndRepeat(makeOpenMessage(process_, "/home/al/secret"));
    EXPECT_FALSE(allowRepeat->reachedHandler());
    EXPECT_EQ(allowRepeat->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::withFlags(esAllowAllFlags, true),
                                                                     ESAnswerSource::answerCache}}));
    EXPECT_EQ(denyRepeat->answers(),
              (std::vector<SimulatedAnswer>{{ESAnswer::withFlags(0, true), ESAnswerSource::answerCache}}));

    // Builds the primed open with a single change. Each change must make the repeat miss the cache
    // and reach the handler.
    const auto variant = [&](auto change) {
        ESMessage message = makeOpenMessage(process_, "/home/al/a");
        change(message);
        return message;
    };
    // Gives access to the stat of the opened file, for the file-changing cases.
    const auto file = [](ESMessage& message) -> ESFileStat& { return std::get<ESEventOpen>(message.event).file.stat; };
    const struct {
        const char* name;
        ESMessage message;
    } misses[] = {
        {"later process instance", variant([](ESMessage& m) { m.process.auditToken.pidVersion += 1; })},
        {"another executable after execve", variant([](ESMessage& m) { m.process.executable.stat.inode += 1; })},
        {"file modified", variant([&](ESMessage& m) { file(m).modifiedNanoseconds += 1; })},
        {"file status changed", variant([&](ESMessage& m) { file(m).changedSeconds += 1; })},
        {"file grew", variant([&](ESMessage& m) { file(m).size += 1; })},
        {"unlink of the same file", makeUnlinkMessage(process_, "/home/al/a")},
        {"repeat of an answer given without the cache flag", makeOpenMessage(process_, "/home/al/nocache")},
    };
    // Primes the "nocache" path. Its answer carried no cache flag, so its repeat in the table must
    // still reach the handler.
    deliver(makeOpenMessage(process_, "/home/al/nocache"));
    for (const auto& c : misses) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(deliver(c.message)->reachedHandler());
    }
}

TEST_F(SimulatorTest, ClearingTheCacheForgetsAnswersIncludingOnesDecidedAcrossTheClear) {
    const ESMessage open = makeOpenMessage(process_, "/home/al/a");
    deliver(open);
    // Clearing forgets the cached allow, so the same open goes back to the handler.
    ASSERT_EQ(client_->clearCache(), ESReturn::success);
    EXPECT_TRUE(deliver(open)->reachedHandler());

    // Decided against the rules the clear replaced: never remembered.
    const ESMessage unlink = makeUnlinkMessage(process_, "/home/al/b");
    // The unlink is retained unanswered, so its answer is given only after the next clear.
    handler_ = [](EndpointSecurityClient&, const ESMessage& message) { retainMessage(message); };
    const auto pending = deliver(unlink);
    ASSERT_EQ(client_->clearCache(), ESReturn::success);
    // The cacheable answer is accepted but not stored, because it was decided before the clear.
    // The next unlink reaches the handler; decideByPath's cacheable answer to it then serves the
    // one after.
    EXPECT_EQ(client_->respondAuthResult(pending->message(), ESAuthResult::allow, true), ESRespondResult::success);
    releaseMessage(pending->message());
    handler_ = decideByPath;
    EXPECT_TRUE(deliver(unlink)->reachedHandler());
    EXPECT_FALSE(deliver(unlink)->reachedHandler());
}

TEST_F(SimulatorTest, OnlySubscribedEventTypesReachTheHandler) {
    // authExec is not in allAuthEvents, so the event is allowed as notSubscribed.
    const ESMessage exec = makeMessage(ESKernelEventType::authExec, ESActionType::auth, process_);
    const auto unsubscribed = deliver(exec);
    EXPECT_FALSE(unsubscribed->reachedHandler());
    EXPECT_EQ(unsubscribed->answer()->source, ESAnswerSource::notSubscribed);

    // A value that names no known event type. Subscribing with it in the list still succeeds, but
    // such events never reach the handler.
    const auto unknownType = static_cast<ESKernelEventType>(99);
    const ESKernelEventType extra[] = {ESKernelEventType::authExec, ESKernelEventType::notifyExec, unknownType};
    ASSERT_EQ(client_->subscribe(extra), ESReturn::success);
    // The handler answers nothing. A notification needs no answer, so none is recorded for it.
    handler_ = [](EndpointSecurityClient&, const ESMessage&) {};
    EXPECT_TRUE(deliver(exec)->reachedHandler());
    const auto notification = deliver(makeMessage(ESKernelEventType::notifyExec, ESActionType::notify, process_));
    EXPECT_TRUE(notification->reachedHandler());
    EXPECT_TRUE(notification->answers().empty());
    // A type this layer does not know can never be subscribed to.
    EXPECT_FALSE(deliver(makeMessage(unknownType, ESActionType::auth, process_))->reachedHandler());

    // After unsubscribeAll even an open is allowed unseen, and subscribing to an empty list is
    // refused.
    ASSERT_EQ(client_->unsubscribeAll(), ESReturn::success);
    const auto afterwards = deliver(makeOpenMessage(process_, "/a"));
    EXPECT_FALSE(afterwards->reachedHandler());
    EXPECT_EQ(afterwards->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::allowFor(ESKernelEventType::authOpen),
                                                                    ESAnswerSource::notSubscribed}}));
    EXPECT_EQ(client_->subscribe({}), ESReturn::error);
}

TEST_F(SimulatorTest, AFullQueueAllowsFurtherEventsUnseen) {
    // Room for one waiting message: "/a" is running in the handler, "/b" fills the queue, and
    // "/secret" overflows.
    start({.queueCapacity = 1});
    std::promise<void> entered;
    std::promise<void> proceed;
    auto mayProceed = proceed.get_future().share();
    handler_ = [&, first = true](EndpointSecurityClient& client, const ESMessage& message) mutable {
        if (std::exchange(first, false)) {
            entered.set_value();
            mayProceed.wait();
        }
        decideByPath(client, message);
    };
    const auto running = client_->deliver(makeOpenMessage(process_, "/a"));
    entered.get_future().wait();
    const auto queued = client_->deliver(makeOpenMessage(process_, "/b"));
    // The overflowing open settles at once, so this wait does not block behind the stalled
    // handler. It is allowed as queueFull, although decideByPath would deny it.
    const auto overflowing = deliver(makeOpenMessage(process_, "/secret"));
    proceed.set_value();
    ASSERT_TRUE(queued->waitUntilSettled());

    EXPECT_EQ(overflowing->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::allowFor(ESKernelEventType::authOpen),
                                                                     ESAnswerSource::queueFull}}));
    EXPECT_TRUE(queued->reachedHandler());
    EXPECT_EQ(client_->statistics().answered(ESAnswerSource::queueFull), 1u);
}

TEST_F(SimulatorTest, DeletingTheClientAllowsEverythingPendingAndQueued) {
    // The first message is retained and left pending across the deletion.
    handler_ = [](EndpointSecurityClient&, const ESMessage& message) { retainMessage(message); };
    const auto retained = deliver(makeOpenMessage(process_, "/a"));

    // Deleted from inside the handler, with a message still queued behind it.
    std::promise<void> proceed;
    auto mayProceed = proceed.get_future().share();
    ESReturn deleted = ESReturn::error;
    // The handler waits for proceed, so "/c" is already queued when the client is deleted from
    // inside the handler.
    handler_ = [&](EndpointSecurityClient& client, const ESMessage&) {
        mayProceed.wait();
        deleted = client.deleteClient();
    };
    const auto deleting = client_->deliver(makeUnlinkMessage(process_, "/b"));
    const auto queued = client_->deliver(makeOpenMessage(process_, "/c"));
    proceed.set_value();
    ASSERT_TRUE(deleting->waitUntilSettled());
    ASSERT_TRUE(queued->waitUntilSettled());

    EXPECT_EQ(deleted, ESReturn::success);
    EXPECT_TRUE(client_->isDeleted());
    // The pending retained open, the unlink whose handler deleted the client without answering,
    // and the queued open are all allowed by teardown.
    for (const auto& delivery : {retained, deleting, queued}) {
        EXPECT_EQ(delivery->answers(),
                  (std::vector<SimulatedAnswer>{{ESAnswer::allowFor(delivery->message().eventType),
                                                 ESAnswerSource::teardown}}));
    }
    EXPECT_FALSE(queued->reachedHandler());
    // After deletion new deliveries are answered by teardown, and releasing the old retain adds no
    // second answer.
    const auto late = deliver(makeOpenMessage(process_, "/d"));
    EXPECT_EQ(late->answer()->source, ESAnswerSource::teardown);
    releaseMessage(retained->message());
    EXPECT_EQ(retained->answers().size(), 1u);

    // Every call on a deleted client fails.
    EXPECT_EQ(client_->subscribe(allAuthEvents), ESReturn::error);
    EXPECT_EQ(client_->clearCache(), ESReturn::error);
    EXPECT_EQ(client_->deleteClient(), ESReturn::error);
}

TEST_F(SimulatorTest, TheHandlerRunsOnOneDeliveryThreadInArrivalOrder) {
    std::vector<std::thread::id> threads;
    // threads is not locked: the handler runs on a single thread, and the vector is read only
    // after every delivery has settled.
    handler_ = [&](EndpointSecurityClient& client, const ESMessage& message) {
        threads.push_back(std::this_thread::get_id());
        if (message.open()->file.path == "/2") {
            // The throw on "/2" shows that a failing handler neither stops later deliveries nor
            // loses its own message.
            throw std::runtime_error("handler bug");
        }
        decideByPath(client, message);
    };
    std::vector<std::shared_ptr<SimulatedDelivery>> deliveries;
    for (int i = 0; i < 5; ++i) {
        deliveries.push_back(client_->deliver(makeOpenMessage(process_, "/" + std::to_string(i))));
    }
    for (const auto& delivery : deliveries) {
        ASSERT_TRUE(delivery->waitUntilSettled());
    }
    EXPECT_EQ(handled(), (std::vector<std::string>{"/0", "/1", "/2", "/3", "/4"}));
    ASSERT_EQ(threads.size(), 5u);
    for (const auto& thread : threads) {
        EXPECT_EQ(thread, threads.front());
    }
    // The delivery thread is not the test thread.
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    // A throwing handler loses nothing: its message is allowed on release.
    EXPECT_EQ(deliveries[2]->answer()->source, ESAnswerSource::releasedUnanswered);
}

// Scripted results are used in order, one for each newClient call, and each yields no client, even
// a scripted success. After the script runs out, a real client is created.
TEST(SimulatorCreationTest, ScriptedCreationResultsComeInOrderThenClientsAreCreated) {
    FakeEndpointSecurity simulator;
    const ESNewClientResult scripted[] = {ESNewClientResult::errNotPermitted, ESNewClientResult::errNotEntitled,
                                          static_cast<ESNewClientResult>(9), ESNewClientResult::success};
    for (const auto result : scripted) {
        simulator.scriptClientCreation(result);
    }
    for (const auto result : scripted) {
        const auto outcome = simulator.newClient([](const ESMessage&) {});
        EXPECT_EQ(outcome.result, result);
        EXPECT_EQ(outcome.client, nullptr);
    }
    const auto created = simulator.newClient([](const ESMessage&) {});
    EXPECT_EQ(created.result, ESNewClientResult::success);
    EXPECT_NE(created.client, nullptr);
    EXPECT_EQ(simulator.latestClient(), created.client);
    // Every attempt is recorded in order, the unscripted one included.
    EXPECT_EQ(simulator.creationAttempts(),
              (std::vector<ESNewClientResult>{ESNewClientResult::errNotPermitted, ESNewClientResult::errNotEntitled,
                                              static_cast<ESNewClientResult>(9), ESNewClientResult::success,
                                              ESNewClientResult::success}));
    // Fixes errNotPermitted's numeric value at 4.
    EXPECT_EQ(static_cast<std::uint32_t>(ESNewClientResult::errNotPermitted), 4u);
}

TEST(SimulatorCreationTest, ScriptedCallFailuresChangeNothingAndEveryCallIsJournalled) {
    FakeEndpointSecurity simulator;
    auto client = simulator.newClient([](const ESMessage&) {}).client;
    auto fake = simulator.latestClient();
    // Only mutes of this one path are made to fail; the paths before and after it still succeed.
    fake->failMutePath("/usr/libexec/b");
    EXPECT_EQ(client->mutePath("/usr/libexec/a", ESMutePathType::literal), ESReturn::success);
    EXPECT_EQ(client->mutePath("/usr/libexec/b", ESMutePathType::literal), ESReturn::error);
    EXPECT_EQ(client->mutePath("/usr/libexec/c", ESMutePathType::literal), ESReturn::success);
    fake->failMuteProcess();
    EXPECT_EQ(client->muteProcess({1, 1}), ESReturn::error);
    fake->failSubscribe();
    EXPECT_EQ(client->subscribe(allAuthEvents), ESReturn::error);
    EXPECT_EQ(client->unsubscribeAll(), ESReturn::success);
    EXPECT_EQ(client->deleteClient(), ESReturn::success);

    // Failed calls change no state: only the two successful mutes are kept, and nothing stays
    // subscribed. Every call, failed or not, still appears in the journal in order.
    EXPECT_EQ(fake->mutedPaths(), (std::vector<std::string>{"/usr/libexec/a", "/usr/libexec/c"}));
    EXPECT_TRUE(fake->mutedProcesses().empty());
    EXPECT_TRUE(fake->subscribedEvents().empty());
    EXPECT_EQ(fake->calls(), (std::vector<FakeESCall>{FakeESCall::mutePath, FakeESCall::mutePath,
                                                      FakeESCall::mutePath, FakeESCall::muteProcess,
                                                      FakeESCall::subscribe, FakeESCall::unsubscribeAll,
                                                      FakeESCall::deleteClient}));
}

} // namespace
} // namespace pellmark
