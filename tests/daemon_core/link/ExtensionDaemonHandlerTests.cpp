// The handler as the IPC layer calls it: batches are decoded, processed by
// one run each on the serial executor and answered once stored; the
// runtime status, protocol version, file writes and health registrations.
#include <gtest/gtest.h>

#include "core/model/DateUtilities.hpp"
#include "daemon/ExtensionDaemonHandler.hpp"
#include "daemon_core/link/ActivitySinks.hpp"
#include "daemon_core/link/ExtensionLinkFixture.hpp"
#include "foundation/coding/BinaryPlist.hpp"
#include "platform/log/LogCapture.hpp"

using namespace pellmark;
using namespace pellmark::testing;
using namespace pellmark::testsupport;

namespace {

// Fixture for the handler tests. Because it derives from ExtensionLinkFixture, the handler shares
// the manual executor with the test, so work the handler posts does not run until the test calls
// executor.runUntilIdle(). Fields are built in declaration order, so sinks and monitor exist
// before the handler that takes them.
class ExtensionDaemonHandlerTest : public ::testing::Test, public ExtensionLinkFixture {
protected:
    // The answers a call got, in order.
    std::vector<bool> answers;
    // Each call returns a new callback that appends to the same vector. Answers from several calls
    // therefore line up in call order, and a test can check both each value and that every call
    // was answered exactly once.
    ExtensionDaemonProtocol::BoolReply reply() {
        return [this](bool value) { answers.push_back(value); };
    }

    ActivitySinks sinks;
    // Built on connectorOn(io) with the fixture's executor and sleeper, so this monitor's
    // connections and timers use the same loops the tests drive.
    std::shared_ptr<ExtensionHealthMonitor> monitor = ExtensionHealthMonitor::create(connectorOn(io), executor, sleeper);
    // Counts calls of the callback handed to sinks.dependencies; the last test shows it goes up
    // once per accepted registerExtension and not at all for a refused one.
    int registrations = 0;
    // Takes the sinks' dependencies and the monitor, so the handler writes into the same sinks the
    // tests read back.
    ExtensionDaemonHandler handler{sinks.dependencies(monitor, [this] { ++registrations; }), executor};
    log::LogCapture capture;
};

// Wraps one dictionary in a one-element array and writes it as a binary plist, so a malformed
// event arrives in the same outer shape as a real batch.
Bytes encodedEvent(Dictionary event) { return bplist::write(Value(Array{Value(std::move(event))})); }

TEST_F(ExtensionDaemonHandlerTest, AnswersABatchOnceItIsStored) {
    const std::vector<ActivityEvent> batch{makeEvent(), makeEvent()};
    handler.recordActivityBatch(bplist::encode(batch), reply());
    // The handler only posts the batch to the executor, so at this point nothing is stored and no
    // answer has been sent.
    EXPECT_TRUE(answers.empty()) << "answered before the batch was stored";
    EXPECT_EQ(sinks.storedCount(), 0);

    // Running the posted run streams and stores both events before it answers, so the single true
    // answer comes with a stored count of 2.
    executor.runUntilIdle();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(sinks.stream->batches(), std::vector<std::vector<ActivityEvent>>{batch});
    EXPECT_EQ(sinks.storedCount(), 2);
}

TEST_F(ExtensionDaemonHandlerTest, OnceStoppingRefusesNewBatchesButFinishesThoseTaken) {
    const std::vector<ActivityEvent> taken{makeEvent()};
    const std::vector<ActivityEvent> late{makeEvent()};
    handler.recordActivityBatch(bplist::encode(taken), reply());
    // Stopping between the two calls: the first batch is already posted, but the second is refused
    // at once.
    handler.stopAcceptingBatches();
    handler.recordActivityBatch(bplist::encode(late), reply());
    // The refusal arrives synchronously, before the executor has run anything.
    EXPECT_EQ(answers, std::vector<bool>{false});
    executor.runUntilIdle();
    // The false arrives before the true, so the refusal did not wait; the batch taken earlier
    // still finished and was answered.
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_EQ(sinks.stream->batches(), std::vector<std::vector<ActivityEvent>>{taken});
    EXPECT_EQ(sinks.storedCount(), 1);
}

TEST_F(ExtensionDaemonHandlerTest, RefusesDataThatIsNotAListOfEventsAndPassesNothingOn) {
    // One complete encoded event as a dictionary. Each copy below drops one key: a missing
    // processInfo is still accepted, but a missing targetPath is refused.
    const Dictionary complete = *Codable<ActivityEvent>::encode(makeEvent()).asDictionary();
    Dictionary withoutProcessInfo = complete;
    withoutProcessInfo.erase("processInfo");
    Dictionary withoutTarget = complete;
    withoutTarget.erase("targetPath");
    const struct Case {
        const char* name;
        Bytes data;
        bool accepted;
        std::size_t events;
    } cases[] = {
        {"an empty list", bplist::encode(std::vector<ActivityEvent>{}), true, 0},
        {"an event without its process description", encodedEvent(withoutProcessInfo), true, 1},
        {"not a property list", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'}, false, 0},
        {"a property list that is not a list", bplist::write(Value(std::string("events"))), false, 0},
        {"an event without its target path", encodedEvent(withoutTarget), false, 0},
    };
    // The stream and store keep what earlier cases added, so each case is checked as a difference
    // from the counts taken just before it. For example, the empty list adds one batch with 0
    // events.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        const std::size_t batchesBefore = sinks.stream->batches().size();
        const std::int64_t storedBefore = sinks.storedCount();
        handler.recordActivityBatch(c.data, reply());
        executor.runUntilIdle();
        EXPECT_EQ(answers, std::vector<bool>{c.accepted});
        EXPECT_EQ(sinks.stream->batches().size(), batchesBefore + (c.accepted ? 1 : 0));
        EXPECT_EQ(sinks.storedCount(), storedBefore + static_cast<std::int64_t>(c.events));
    }
    // The three refused cases each log one line starting with this prefix; the two accepted cases
    // log none.
    const auto lines = capture.messages("extension-handler");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                // rfind at position 0 is a prefix test.
                                return line.rfind("Failed to decode activity batch: ", 0) == 0;
                            }),
              3);
}

TEST_F(ExtensionDaemonHandlerTest, ProcessesBatchesOneAtATimeInTheOrderTheyWereAnswered) {
    const std::vector<ActivityEvent> first{makeEvent({.targetPath = "/first"})};
    const std::vector<ActivityEvent> second{makeEvent({.targetPath = "/second"})};
    handler.recordActivityBatch(bplist::encode(first), reply());
    handler.recordActivityBatch(bplist::encode(second), reply());
    // The hook fires whenever a batch reaches the stream. When the second batch arrives, it reads
    // the allowed count for the first event's day, process path and event type. A value of 1 means
    // the first run had finished counting before the second run began streaming.
    std::size_t streamedWhenSecondStarted = 0;
    sinks.stream->onBatch = [&](const std::vector<ActivityEvent>& batch) {
        if (batch == second) streamedWhenSecondStarted = sinks.stats->pendingCounts(
            StatsKey{.date = DateUtilities::startOfDayEpoch(first[0].timestamp), .processPath = "/usr/bin/ssh",
                     .eventType = "AUTH_OPEN"})->allowed;
    };
    executor.runUntilIdle();
    EXPECT_EQ(sinks.stream->batches(), (std::vector<std::vector<ActivityEvent>>{first, second}));
    EXPECT_EQ(streamedWhenSecondStarted, 1u) << "the second run began before the first had counted";
}

TEST_F(ExtensionDaemonHandlerTest, AcceptsExactlyTheRuntimeStatusTexts) {
    const struct Case {
        const char* text;
        bool accepted;
        ExtensionRuntimeStatus stored;
    } cases[] = {
        {"ready", true, ExtensionRuntimeStatus::ready},
        {"Ready", false, ExtensionRuntimeStatus::ready},
        {"fullDiskAccessNotGranted", true, ExtensionRuntimeStatus::fullDiskAccessNotGranted},
        {"", false, ExtensionRuntimeStatus::fullDiskAccessNotGranted},
        {"startupFailed", true, ExtensionRuntimeStatus::startupFailed},
        {"running", false, ExtensionRuntimeStatus::startupFailed},
        {"unknown", true, ExtensionRuntimeStatus::unknown},
    };
    // The cases run in sequence on one monitor, and a refused text leaves the earlier status in
    // place. That is why each refused row repeats the stored value of the row above; for example,
    // "Ready" after "ready" still reads ready. The answer is given synchronously, with no executor
    // run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        answers.clear();
        handler.reportEndpointSecurityStatus(c.text, reply());
        EXPECT_EQ(answers, std::vector<bool>{c.accepted});
        EXPECT_EQ(monitor->runtimeStatus(), c.stored);
    }
    // Only the refused texts are logged with this message, and "Ready" is one of them, so its line
    // appears exactly once.
    const auto lines = capture.messages("extension-handler");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Invalid endpoint security status received: Ready"), 1);
}

TEST_F(ExtensionDaemonHandlerTest, TheProtocolVersionIsThreeEveryTime) {
    std::vector<std::int32_t> versions;
    // Called twice to show that the answer does not change between calls.
    handler.getProtocolVersion([&](std::int32_t version) { versions.push_back(version); });
    handler.getProtocolVersion([&](std::int32_t version) { versions.push_back(version); });
    EXPECT_EQ(versions, (std::vector<std::int32_t>{3, 3}));
}

TEST_F(ExtensionDaemonHandlerTest, AFileWriteForgetsTheCachedDecisionsForThatPathOnly) {
    // The write reaches the cache as one invalidation for that exact path, and the stream is left
    // untouched.
    handler.notifyFileWrite("/home/alice/.ssh/config");
    EXPECT_EQ(sinks.cache->calls(), std::vector<std::string>{"invalidate /home/alice/.ssh/config"});
    EXPECT_TRUE(sinks.stream->batches().empty());
}

TEST_F(ExtensionDaemonHandlerTest, EveryAcceptedRegistrationBringsAPushAndARefusedOneNone) {
    InProcessEndpoint extension{io};
    // Registering the same endpoint twice is accepted both times, and each acceptance calls the
    // registration callback.
    handler.registerExtension(extension.endpoint(), reply());
    handler.registerExtension(extension.endpoint(), reply());
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_EQ(registrations, 2);

    // After the monitor shuts down, the handler answers false and does not call the callback.
    monitor->shutdown();
    handler.registerExtension(extension.endpoint(), reply());
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(registrations, 2);
    const auto lines = capture.messages("extension-handler");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Extension health registration: success"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Extension health registration: failed"), 1);
}

} // namespace
