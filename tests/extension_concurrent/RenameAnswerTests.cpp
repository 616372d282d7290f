// A rename is a read of its source and a write of its destination, decided
// separately and answered once: either side whose immediate answer is deny
// denies it, and the kernel may reuse the answer only when both sides may
// be reused and neither is a plain deny. Both sides are recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extension/ExtensionTestSupport.hpp"
#include "extension/LocalEvaluationResult.hpp"
#include "support/DecisionSamples.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

namespace pellmark {
namespace {

using namespace pellmark::testing;

// Plain allow and deny; deferredAllow and deferredDeny come from the shared decision samples.
const Decision allow = Decision::allow();
const Decision deny = Decision::deny();

// Builds one side's result with the decision's own flags and the given cache bit. The source is
// fixed at categoryDefault because combining never looks at it.
LocalEvaluationResult side(Decision decision, bool cache) {
    return {decision.flags(), cache, decision, DecisionSource::categoryDefault()};
}

// Each row gives the read side, the write side and the expected combined answer. allowed maps to
// esAllowAllFlags or to 0, and cache is the expected shouldCache.
TEST(RenameAnswerTest, CombinesTheTwoSides) {
    const struct {
        Decision read;
        bool readCache;
        Decision write;
        bool writeCache;
        bool allowed;
        bool cache;
    } cases[] = {
        {allow, true, allow, true, true, true},
        {allow, true, allow, false, true, false},
        {allow, false, allow, true, true, false},
        // A plain deny of either side: denied, never reused.
        {allow, true, deny, true, false, false},
        {deny, true, allow, true, false, false},
        {deny, true, deny, true, false, false},
        {deferredAllow, true, deny, true, false, false},
        {deny, true, deferredAllow, true, false, false},
        // Deferred sides count with their immediate action.
        {deferredAllow, true, allow, true, true, true},
        {deferredDeny, true, allow, true, false, true},
        {allow, true, deferredAllow, true, true, true},
        {allow, true, deferredDeny, true, false, true},
        {deferredAllow, true, deferredAllow, true, true, true},
        {deferredDeny, true, deferredAllow, true, false, true},
        // A deferred allow of the source must not let a deferred denial of
        // the destination through.
        {deferredAllow, true, deferredDeny, true, false, true},
        {deferredDeny, true, deferredDeny, true, false, true},
        {deferredAllow, false, deferredDeny, true, false, false},
        {deferredAllow, true, allow, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read.stringValue() + (c.readCache ? " cached" : "") + " / " + c.write.stringValue() +
                     (c.writeCache ? " cached" : ""));
        // For example, deferredDeny read with an allow write gives flags 0, since the immediate
        // action is deny, yet shouldCache stays true because neither side is a plain deny and both
        // may be cached.
        const RenameAnswer answer = combineRenameAnswer(side(c.read, c.readCache), side(c.write, c.writeCache));
        EXPECT_EQ(answer.flags, c.allowed ? esAllowAllFlags : 0u);
        EXPECT_EQ(answer.shouldCache, c.cache);
    }
    // Fail-open on both sides: allowed, not reused.
    const RenameAnswer failOpen =
        combineRenameAnswer(LocalEvaluationResult::failOpen(), LocalEvaluationResult::failOpen());
    EXPECT_EQ(failOpen.flags, esAllowAllFlags);
    EXPECT_FALSE(failOpen.shouldCache);
}

// The rule matches everything below folder, but only for the given operation. This lets one
// folder's read rule leave writes to it unaffected, and the reverse.
Rule sideRule(const std::string& folder, FileOperation operation, Decision action) {
    Rule rule = makeRule(PathPattern::glob(folder + "/**"), action);
    rule.operation = operation;
    return rule;
}

class RenameHandlerTest : public ::testing::Test {
protected:
    RenameHandlerTest() {
        // Default handling is allow, so a path that matches no rule does not change a case's
        // outcome.
        h.state.ruleCache->setDefaultHandling(DefaultHandling::allow);
        // The index into decisions is also the index into reads and writes, which the
        // recorded-source checks rely on. Each name gets a read rule on /src-name and a write rule
        // on /dst-name.
        for (const auto& [name, decision] : decisions) {
            reads.push_back(sideRule("/src-" + name, FileOperation::read, decision));
            writes.push_back(sideRule("/dst-" + name, FileOperation::write, decision));
        }
        std::vector<Rule> rules = reads;
        rules.insert(rules.end(), writes.begin(), writes.end());
        h.install(rules);
    }

    // Index 0 is allow, 1 is deny, 2 is "ask" (deferredAllow) and 3 is "hold" (deferredDeny).
    const std::vector<std::pair<std::string, Decision>> decisions{
        {"allow", allow}, {"deny", deny}, {"ask", deferredAllow}, {"hold", deferredDeny}};
    std::vector<Rule> reads;
    std::vector<Rule> writes;
    HandlerHarness h;
    // The recorded events are checked for this process's path.
    const ESProcess process = makeProcess(4242, "/usr/bin/mv");
};

TEST_F(RenameHandlerTest, AnswersOnceFromBothSidesAndRecordsEach) {
    const struct {
        int read; // index into decisions
        int write;
        ESAuthResult result;
        bool cache;
    } cases[] = {
        {0, 0, ESAuthResult::allow, true}, {0, 1, ESAuthResult::deny, false}, {1, 0, ESAuthResult::deny, false},
        {2, 0, ESAuthResult::allow, true}, {3, 0, ESAuthResult::deny, true},  {0, 3, ESAuthResult::deny, true},
        {0, 2, ESAuthResult::allow, true}, {2, 3, ESAuthResult::deny, true},  {3, 2, ESAuthResult::deny, true},
        {2, 1, ESAuthResult::deny, false}, {2, 2, ESAuthResult::allow, true},
    };
    // Gives each case its own file names. For example, the second case renames /src-allow/f1 to
    // /dst-deny/f1.
    int n = 0;
    for (const auto& c : cases) {
        const auto& [readName, readDecision] = decisions[c.read];
        const auto& [writeName, writeDecision] = decisions[c.write];
        SCOPED_TRACE(readName + " -> " + writeName);
        const std::string source = "/src-" + readName + "/f" + std::to_string(n);
        const std::string destination = "/dst-" + writeName + "/f" + std::to_string(n++);

        // Both sides are folded into a single handler answer. A plain deny on either side turns
        // caching off, while a deferred deny still allows it.
        const auto delivery = h.deliver(makeRenameMessage(process, source, destination));
        EXPECT_EQ(delivery->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::withAuthResult(c.result, c.cache),
                                                                      ESAnswerSource::handler}}));

        const auto events = h.recorded();
        // Each rename records two events: the source as read first, then the destination as write,
        // each with its own decision and rule source.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].type, ESEventType::authRename);
        EXPECT_EQ(events[0].targetPath, source);
        EXPECT_EQ(events[0].decision, readDecision);
        EXPECT_EQ(events[0].source, ruleResult(reads[c.read]).source);
        EXPECT_EQ(events[1].type, ESEventType::authRename);
        EXPECT_EQ(events[1].targetPath, destination);
        EXPECT_EQ(events[1].decision, writeDecision);
        EXPECT_EQ(events[1].source, ruleResult(writes[c.write]).source);
        EXPECT_EQ(events[0].processPath, "/usr/bin/mv");
        // Both events describe the same process.
        EXPECT_EQ(events[0].processInfo, events[1].processInfo);
    }
}

TEST_F(RenameHandlerTest, ADestinationInADirectoryIsTheDirectoryJoinedWithTheName) {
    // Every source lies under /src-allow, so the destination's deny rule alone decides. The name
    // is joined to the directory with a single slash, an empty name becomes "<unknown>", and
    // "/dst-deny/./g" is recorded as "/dst-deny/g".
    const struct {
        const char* name;
        ESMessage message;
        const char* destination;
    } cases[] = {
        {"new name", makeRenameToNewPathMessage(process, "/src-allow/a", "/dst-deny", "b"), "/dst-deny/b"},
        {"directory with a slash", makeRenameToNewPathMessage(process, "/src-allow/c", "/dst-deny/", "d"),
         "/dst-deny/d"},
        {"no name", makeRenameToNewPathMessage(process, "/src-allow/e", "/dst-deny", ""), "/dst-deny/<unknown>"},
        {"existing file", makeRenameMessage(process, "/src-allow/f", "/dst-deny/./g"), "/dst-deny/g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto delivery = h.deliver(c.message);
        // The write rule of the destination applies: denied.
        EXPECT_EQ(onlyAnswer(*delivery).answer, ESAnswer::withAuthResult(ESAuthResult::deny, false));
        const auto events = h.recorded();
        ASSERT_EQ(events.size(), 2u);
        // The second event is the destination, which holds the joined path.
        EXPECT_EQ(events[1].targetPath, c.destination);
    }
}

} // namespace
} // namespace pellmark
