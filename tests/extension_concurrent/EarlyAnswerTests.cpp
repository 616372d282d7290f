// Opens answered early, on the thread that delivers them, get the answer and
// leave the activity the handler on the delivery thread gives and leaves;
// what needs waiting (a signature check, a non-open event, a shutdown) still
// goes to the delivery thread; each event is answered exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "extension/ExtensionTestSupport.hpp"
#include "support/DecisionSamples.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

namespace pellmark {
namespace {

using namespace pellmark::testing;
using Answering = HandlerHarness::Answering;

// The store's classes: a developer tool under /opt/store/ is from the store.
std::optional<SignerType> storeClassifier(const std::string& path) {
    // Only developer programs under "/opt/store/" come out as appStore. Any other path cannot be
    // checked.
    if (path.starts_with("/opt/store/")) return SignerType::appStore;
    return std::nullopt;
}

// What the daemon would learn of one event, without its id and time.
struct RecordedFacts {
    // The event id and time are left out, because they differ between two harnesses given the same
    // message.
    ESEventType type;
    std::string processPath;
    std::string targetPath;
    Decision decision;
    DecisionSource source;
    std::optional<ProcessInfo> processInfo;

    // The defaulted comparison compares every field, so the early and late records must agree on
    // all of them.
    bool operator==(const RecordedFacts&) const = default;
};

std::vector<RecordedFacts> factsOf(const std::vector<ActivityEvent>& events) {
    std::vector<RecordedFacts> facts;
    for (const auto& event : events) {
        facts.push_back({event.type, event.processPath, event.targetPath, event.decision, event.source,
                         event.processInfo});
    }
    return facts;
}

// This counts the answers given on the delivering thread, not by the handler on the delivery
// thread.
std::uint64_t answeredEarly(const HandlerHarness& h) { return h.kernelClient->statistics().deliveredEarly; }

// Each case is delivered to two harnesses that differ only in answering mode. The early one must
// give the same answer and the same recorded facts, and it counts an early answer only where the
// case says so.
TEST(EarlyAnswerTest, AnEarlyAnswerIsTheHandlersAnswerWithTheSameActivity) {
    const Rule open = ruleOn("/pub/**", Decision::allow());
    const Rule secret = ruleOn("/secret/**", Decision::deny());
    const Rule ask = ruleOn("/ask/**", deferredAllow);
    const Rule thirdParty = ruleOn("/reports/**", Decision::deny(), SigningCategory::thirdPartySigned);
    const ESProcess cat = makeProcess(4242, "/usr//bin/./cat");

    const struct {
        const char* name;
        std::vector<Rule> rules;
        bool paused;
        ESMessage message;
        bool early; // whether the early answer takes it
    } cases[] = {
        {"open allowed by a rule", {open, secret}, false, makeOpenMessage(cat, "/pub/a"), true},
        {"open denied by a rule", {open, secret}, false, makeOpenMessage(cat, "/secret//x/../a"), true},
        {"open deferred", {ask}, false, makeOpenMessage(cat, "/ask/a"), true},
        {"open without a rule", {open}, false, makeOpenMessage(cat, "/elsewhere/a"), true},
        {"open while paused", {secret}, true, makeOpenMessage(cat, "/secret/a"), true},
        {"open by a signed process, no refinement needed", {secret}, false,
         makeOpenMessage(developerProcess(), "/secret/b"), true},
        // Refining the signer class checks a signature: never early.
        {"open needing a refined signer class", {thirdParty}, false,
         makeOpenMessage(developerProcess(310, "/opt/store/bin/app"), "/reports/1"), false},
        {"open by an ad-hoc process under a category rule", {thirdParty}, false,
         makeOpenMessage(adHocProcess(), "/reports/2"), true},
        {"unlink", {secret}, false, makeUnlinkMessage(cat, "/secret/c"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh harnesses for each case start every counter and record at zero.
        HandlerHarness late(storeClassifier);
        HandlerHarness early(storeClassifier, Answering::earlyWhenPossible);
        for (HandlerHarness* h : {&late, &early}) {
            // The pendingBlock default decides "/elsewhere/a", so the early path must also apply
            // defaults.
            h->state.ruleCache->setDefaultHandling(DefaultHandling::pendingBlock);
            h->install(c.rules);
            h->state.ruleCache->setProtectionPaused(c.paused);
        }
        const auto lateDelivery = late.deliver(c.message);
        const auto earlyDelivery = early.deliver(c.message);

        EXPECT_EQ(earlyDelivery->answers(), lateDelivery->answers());
        ASSERT_EQ(earlyDelivery->answers().size(), 1u);
        // Even when the open is answered early, the answer's source is the handler.
        EXPECT_EQ(earlyDelivery->answers()[0].source, ESAnswerSource::handler);
        EXPECT_EQ(earlyDelivery->retainCount(), 0);
        EXPECT_EQ(answeredEarly(early), c.early ? 1u : 0u);
        // The late harness never answers early, whatever the case.
        EXPECT_EQ(answeredEarly(late), 0u);

        const auto lateFacts = factsOf(late.recorded());
        EXPECT_EQ(lateFacts.size(), 1u);
        // The early harness must record exactly what the late one records: one event with the same
        // facts.
        EXPECT_EQ(factsOf(early.recorded()), lateFacts);
    }
}

TEST(EarlyAnswerTest, ARepeatServedByTheDecisionCacheIsAnsweredEarlyAndRecorded) {
    HandlerHarness h({}, Answering::earlyWhenPossible);
    const Rule secret = ruleOn("/secret/**", Decision::deny());
    h.install({secret});
    // Two instances of one program: the second misses the answer cache (it
    // is another process) and meets the first one's decision.
    for (const pid_t pid : {501, 502}) {
        // The two pids are different processes, so the second open misses the answer cache but
        // reuses the first one's decision.
        const auto delivery = h.deliver(makeOpenMessage(makeProcess(pid, "/usr/bin/cat"), "/secret/a"));
        EXPECT_EQ(delivery->answers(),
                  (std::vector<SimulatedAnswer>{{ESAnswer::withFlags(0, true), ESAnswerSource::handler}}));
    }
    EXPECT_EQ(answeredEarly(h), 2u);
    // Only the second open finds a decision in the cache, so there is one hit for two evaluations.
    EXPECT_EQ(h.state.ruleCache->decisionCacheMetrics().hits, 1u);
    const auto events = h.recorded();
    ASSERT_EQ(events.size(), 2u);
    // The recorded event carries the second process's own pid, not the pid of the process whose
    // decision it reused.
    EXPECT_EQ(events[1].processInfo->pid, 502);
    EXPECT_EQ(events[1].decision, Decision::deny());
}

TEST(EarlyAnswerTest, DuringAShutdownOpensGoToTheDeliveryThreadAndFailOpenOnce) {
    HandlerHarness h({}, Answering::earlyWhenPossible);
    h.install({ruleOn("/secret/**", Decision::deny())});
    // After respondAllAndClear the open is not answered early. The handler on the delivery thread
    // answers it allow-all, marks the answer not cacheable, and records nothing.
    h.state.pendingAuthStore.load()->respondAllAndClear([](const ESMessage&) {});

    const auto delivery = h.deliver(makeOpenMessage(makeProcess(601, "/usr/bin/cat"), "/secret/a"));
    EXPECT_EQ(delivery->answers(),
              (std::vector<SimulatedAnswer>{{ESAnswer::withFlags(esAllowAllFlags, false), ESAnswerSource::handler}}));
    EXPECT_EQ(answeredEarly(h), 0u);
    EXPECT_TRUE(h.recorded().empty());
}

// Four threads each deliver 50 messages, and every message must settle with exactly the handler's
// rule answer.
TEST(EarlyAnswerTest, OpensAnsweredEarlyFromManyThreadsAreEachAnsweredAndRecordedOnce) {
    HandlerHarness h({}, Answering::earlyWhenPossible);
    h.install({ruleOn("/secret/**", Decision::deny()), ruleOn("/pub/**", Decision::allow())});
    constexpr int threads = 4;
    constexpr int perThread = 50;
    std::atomic<int> wrong{0};
    std::vector<std::thread> deliverers;
    for (int t = 0; t < threads; ++t) {
        deliverers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                const ESProcess process = makeProcess(700 + t, "/usr/bin/cat");
                const std::string file = std::to_string(t) + "-" + std::to_string(i);
                // Every third an unlink, which the delivery thread answers.
                const bool unlink = i % 3 == 0;
                const bool secret = i % 2 == 0;
                const std::string path = (secret ? "/secret/" : "/pub/") + file;
                const auto delivery =
                    h.kernelClient->deliver(unlink ? makeUnlinkMessage(process, path) : makeOpenMessage(process, path));
                // A delivery that never settles counts as wrong.
                if (!delivery->waitUntilSettled()) ++wrong;
                const auto answers = delivery->answers();
                const ESAnswer expected = unlink ? ESAnswer::withAuthResult(secret ? ESAuthResult::deny
                                                                                   : ESAuthResult::allow,
                                                                            true)
                                                 : ESAnswer::withFlags(secret ? 0 : esAllowAllFlags, true);
                if (answers != std::vector<SimulatedAnswer>{{expected, ESAnswerSource::handler}}) ++wrong;
            }
        });
    }
    for (auto& deliverer : deliverers) deliverer.join();
    EXPECT_EQ(wrong.load(), 0);
    // All 200 messages are recorded once each. The early count is capped at 132: (50 + 2) / 3 = 17
    // unlinks per thread (i = 0, 3, …, 48), which leaves 33 opens per thread, times 4 threads.
    EXPECT_EQ(h.recorded().size(), static_cast<std::size_t>(threads * perThread));
    // Opens are answered early only while nothing waits for the handler.
    EXPECT_LE(answeredEarly(h), static_cast<std::uint64_t>(threads * (perThread - (perThread + 2) / 3)));
}

} // namespace
} // namespace pellmark
