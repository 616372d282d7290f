// Events whose paths are added only when they go to the handler (as the
// fanotify reader does): each is still answered exactly once, whichever way
// it is settled, and the facts come late only for events the handler gets.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/es/ESClientCore.hpp"
#include "platform/es/ESMessageBuilders.hpp"
#include "platform/es/SimulatedDelivery.hpp"

namespace pellmark {
namespace {

// The client subscribes only to open authorisations, and every event these tests submit is an
// open.
const ESKernelEventType lateFactsOpens[] = {ESKernelEventType::authOpen};
constexpr const char* mutedTool = "/usr/libexec/muted-tool";

class LateFactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ESClientCore::Settings settings;
        settings.watchdogThread = false;
        core_ = ESClientCore::start(
            [this](const ESMessage& message) {
                // Records the executable path as the handler sees it; "?" would mean the
                // completion had not filled it in before delivery.
                handledPaths_.push_back(message.process.executable.path.value_or("?"));
                // Allows every flag with the cache flag set, so a repeat of the same access by the
                // same process instance can be served by the answer cache.
                core_->respond(message, ESAnswer::withFlags(esAllowAllFlags, true));
            },
            settings);
        core_->subscribe(lateFactsOpens);
    }

    void TearDown() override { core_->shutdown(); }

    // An open by the process as the reader first knows it: identities, no paths.
    static ESMessage bareOpen(std::uint64_t pidVersion = 1) {
        // Process 4242 runs mutedTool, but the path is then cleared. Callers vary pidVersion so
        // that each case below is a different process instance from the one that primed the cache.
        ESProcess process = makeProcess(4242, mutedTool);
        process.auditToken.pidVersion = pidVersion;
        process.executable.path.reset();
        ESMessage message = makeOpenMessage(process, "/home/al/a");
        // The opened file's path is cleared as well, so the message carries no path at all until a
        // completion fills both in.
        std::get<ESEventOpen>(message.event).file.path.reset();
        return message;
    }

    // Submits with `complete`, counting its calls; waits until settled.
    std::shared_ptr<SimulatedDelivery> submit(ESMessage message, const ESClientCore::CompleteMessage& complete) {
        // The message is shared, so the record and the core see the same object that the
        // completion later changes in place.
        auto delivered = std::make_shared<ESMessage>(std::move(message));
        auto record = std::make_shared<SimulatedDelivery>(delivered);
        core_->submit(delivered, std::make_unique<SimulatedTicket>(record),
                      [record](bool reachedHandler) { record->settle(reachedHandler); },
                      [&](ESMessage& late) {
                          ++completions_;
                          complete(late);
                      });
        // Waiting for settlement means completions_ and handledPaths_ are read only after the
        // delivery thread has finished with this event.
        EXPECT_TRUE(record->waitUntilSettled());
        return record;
    }

    // Restores exactly the two paths that bareOpen cleared.
    static void addPaths(ESMessage& message) {
        message.process.executable.path = mutedTool;
        std::get<ESEventOpen>(message.event).file.path = "/home/al/a";
    }

    std::shared_ptr<ESClientCore> core_;
    int completions_ = 0;
    std::vector<std::string> handledPaths_; // the delivery thread's; read after settling
};

TEST_F(LateFactsTest, EachEventIsAnsweredOnceAndCompletedOnlyOnItsWayToTheHandler) {
    // The priming event reaches the handler after one completion. Its cached allow then becomes
    // the stored answer for later opens by pidVersion 1.
    const auto primed = submit(bareOpen(), addPaths);
    ASSERT_TRUE(primed->reachedHandler());
    EXPECT_EQ(handledPaths_, std::vector<std::string>{mutedTool});
    ASSERT_EQ(completions_, 1);

    // Each case is settled before it reaches the handler, each by a different source. completions
    // is 0 when the answer needs no late facts (the cache hit) and 1 when the deciding step
    // happens during completion.
    const struct {
        const char* name;
        ESMessage message;
        ESClientCore::CompleteMessage complete;
        ESAnswerSource source;
        int completions;
    } cases[] = {
        {"repeat served by the answer cache", bareOpen(), addPaths, ESAnswerSource::answerCache, 0},
        {"a muted executable, known once completed", bareOpen(2),
         [this](ESMessage& message) {
             addPaths(message);
             // The executable's path exists only once the completion has run, so muting it here is
             // what answers the event as mutedPath.
             core_->mutePath(mutedTool);
         },
         ESAnswerSource::mutedPath, 1},
        {"teardown begun while completing", bareOpen(3),
         [this](ESMessage& message) {
             addPaths(message);
             // Shutdown starts in the middle of completion, so the event is answered by teardown
             // and not queued.
             core_->shutdown();
         },
         ESAnswerSource::teardown, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completions_ = 0;
        const auto delivery = submit(c.message, c.complete);
        EXPECT_FALSE(delivery->reachedHandler());
        // A cache hit replays the handler's stored answer, which allows all flags and carries the
        // cache flag. The other sources give the default allow for an open.
        EXPECT_EQ(delivery->answers(),
                  (std::vector<SimulatedAnswer>{{c.source == ESAnswerSource::answerCache
                                                     ? ESAnswer::withFlags(esAllowAllFlags, true)
                                                     : ESAnswer::allowFor(ESKernelEventType::authOpen),
                                                 c.source}}));
        EXPECT_EQ(completions_, c.completions);
    }
    // Only the priming event ever reached the handler.
    EXPECT_EQ(handledPaths_.size(), 1u);
}

TEST_F(LateFactsTest, AnEventWhoseCompletionFailsIsAllowedOnceAndNeverQueued) {
    const auto delivered = std::make_shared<ESMessage>(bareOpen());
    auto record = std::make_shared<SimulatedDelivery>(delivered);
    // The completion throws, and submit passes the exception on to its caller, yet the event must
    // still be settled.
    EXPECT_THROW(core_->submit(delivered, std::make_unique<SimulatedTicket>(record),
                               [record](bool reachedHandler) { record->settle(reachedHandler); },
                               [](ESMessage&) { throw std::runtime_error("no facts"); }),
                 std::runtime_error);
    // Answered at once, though the message lives on.
    ASSERT_TRUE(record->waitUntilSettled());
    EXPECT_EQ(record->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::allowFor(ESKernelEventType::authOpen),
                                                                ESAnswerSource::abandoned}}));
    // Nothing counts as delivered, so the event was never handed on to the handler queue.
    EXPECT_EQ(core_->statistics().delivered, 0u);
}

TEST_F(LateFactsTest, MutingAPathDropsAnswersCachedForEventsWhosePathCameLate) {
    ASSERT_TRUE(submit(bareOpen(), addPaths)->reachedHandler());
    // Muting after the cache is primed must override the cached allow: the repeat is answered as
    // mutedPath, not from the cache.
    core_->mutePath(mutedTool);
    const auto repeat = submit(bareOpen(), addPaths);
    EXPECT_FALSE(repeat->reachedHandler());
    EXPECT_EQ(repeat->answer()->source, ESAnswerSource::mutedPath);
}

} // namespace
} // namespace pellmark
