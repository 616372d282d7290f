// One event is decided from one rule set: whatever arrives while the handler
// works on it (a push landing between two of its looks at the rules) cannot
// give an answer that no single rule set would give. And the kernel hears
// the answer before anything about the event is logged.
#include <gtest/gtest.h>

#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "extension/ExtensionTestSupport.hpp"
#include "platform/log/LogRouter.hpp"
#include "xpc/rules/ExtensionRuleCacheTestAccess.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

namespace pellmark {
namespace {

using namespace pellmark::testing;

// The rules in force when the event arrives tell signer classes apart but
// know no identities, so the handler reads the class and leaves the
// identity out; the rules pushed meanwhile decide by team alone.
TEST(OneSnapshotPerEventTest, APushBetweenTheHandlersLooksAtTheRulesCannotMixTwoRuleSets) {
    const Rule adHocDeny = ruleOn("/secret/**", Decision::deny(), SigningCategory::adHocSigned);
    const Rule anyAsk = ruleOn("/secret/**", Decision::deferred(ImmediateAction::allow));
    const Rule teamDeny = makeTeamRule("TEAMVENDOR", PathPattern::glob("/secret/**"), Decision::deny());
    const std::vector<Rule> before{adHocDeny, anyAsk};
    const std::vector<Rule> pushed{teamDeny};
    const ESProcess process = developerProcess(330, "/opt/vendor/bin/tool", "TEAMVENDOR");

    // The look after which the push lands: the handler looks at most four
    // times (the quick answer, the class, its refinement, the identity).
    for (int pushAfter = 1; pushAfter <= 4; ++pushAfter) {
        SCOPED_TRACE("push after look " + std::to_string(pushAfter));
        HandlerHarness h([](const std::string&) -> std::optional<SignerType> { return std::nullopt; });
        h.state.ruleCache->setDefaultHandling(DefaultHandling::allow);
        h.install(before);
        int looks = 0;
        ExtensionRuleCacheTestAccess::onPolicyRead(*h.state.ruleCache, [&] {
            if (++looks == pushAfter) h.install(pushed);
        });

        const auto delivery = h.deliver(makeOpenMessage(process, "/secret/" + std::to_string(pushAfter)));
        ExtensionRuleCacheTestAccess::onPolicyRead(*h.state.ruleCache, {});
        const auto events = h.recorded();
        ASSERT_EQ(events.size(), 1u);
        const auto decidedBy = [&](const Rule& rule) {
            return events[0].decision == rule.action && events[0].source == ruleResult(rule).source;
        };
        // Either rule set alone, never the category default the pushed rules
        // give a process whose team was not read.
        EXPECT_TRUE(decidedBy(anyAsk) || decidedBy(teamDeny))
            << "decided by " << DecisionSource::caseName(events[0].source.kind());
        EXPECT_EQ(onlyAnswer(*delivery).answer, ESAnswer::withFlags(events[0].decision.flags(), true));
    }
}

// A rename decides both sides from the same rule set, wherever the push
// lands among the handler's looks at the rules (at most three per side).
TEST(OneSnapshotPerEventTest, BothSidesOfARenameComeFromOneRuleSet) {
    const Rule denyFrom = ruleOn("/a/**", Decision::deny());
    const Rule denyTo = ruleOn("/b/**", Decision::deny());
    for (int pushAfter = 1; pushAfter <= 6; ++pushAfter) {
        SCOPED_TRACE("push after look " + std::to_string(pushAfter));
        HandlerHarness h;
        h.state.ruleCache->setDefaultHandling(DefaultHandling::allow);
        h.install({denyFrom});
        int looks = 0;
        ExtensionRuleCacheTestAccess::onPolicyRead(*h.state.ruleCache, [&] {
            if (++looks == pushAfter) h.install({denyTo});
        });
        h.deliver(makeRenameMessage(makeProcess(), "/a/x", "/b/x"));
        ExtensionRuleCacheTestAccess::onPolicyRead(*h.state.ruleCache, {});
        const auto events = h.recorded();
        ASSERT_EQ(events.size(), 2u);
        // The first rule set denies the source and has nothing on the
        // destination; the second the other way round.
        const bool first = events[0].source == ruleResult(denyFrom).source &&
                           events[1].source == DecisionSource::categoryDefault();
        const bool second = events[0].source == DecisionSource::categoryDefault() &&
                            events[1].source == ruleResult(denyTo).source;
        EXPECT_TRUE(first || second) << DecisionSource::caseName(events[0].source.kind()) << " / "
                                     << DecisionSource::caseName(events[1].source.kind());
    }
}

// Checks, for every line of the "extension" category, that the kernel had
// already heard as many answers as the test expects by then.
class AnswerBeforeLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit AnswerBeforeLogSink(std::function<std::uint64_t()> answered) : answered_(std::move(answered)) {}

    std::vector<std::uint64_t> answeredAtEachLine() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        if (std::string_view(message.logger_name.data(), message.logger_name.size()) == "extension") {
            seen_.push_back(answered_());
        }
    }
    void flush_() override {}

private:
    const std::function<std::uint64_t()> answered_;
    std::vector<std::uint64_t> seen_; // guarded by base_sink's mutex_
};

TEST(OneSnapshotPerEventTest, FailingOpenAnswersBeforeLoggingAndOnceAMinuteDuringShutdown) {
    HandlerHarness h;
    h.install({makeRule(PathPattern::any(), Decision::deny())});
    h.state.pendingAuthStore.load()->respondAllAndClear([](const ESMessage&) {});
    const auto answered = [&] {
        const ESClientStatistics statistics = h.kernelClient->statistics();
        return std::accumulate(statistics.answeredBy.begin(), statistics.answeredBy.end(), std::uint64_t{0});
    };
    const auto sink = std::make_shared<AnswerBeforeLogSink>(answered);
    log::LogRouter::shared()->addSink(sink);
    h.logged();

    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(onlyAnswer(*h.deliver(makeOpenMessage(makeProcess(), "/x/" + std::to_string(i)))).answer,
                  ESAnswer::withFlags(esAllowAllFlags, false));
    }
    log::LogRouter::shared()->removeSink(sink.get());

    EXPECT_EQ(h.logged(), std::vector<std::string>{"Fail-open (shutdown in progress)"});
    EXPECT_EQ(sink->answeredAtEachLine(), std::vector<std::uint64_t>{1}) << "the first answer went out first";
}

} // namespace
} // namespace pellmark
