// The answer to opens and unlinks from an installed rule set: the kernel
// gets the rule's or the category default's answer in the event's form, the
// kernel may reuse it, and one activity event records it. Only what the
// rules need is read from the message to decide.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "extension/ExtensionTestSupport.hpp"
#include "extension/MessageFacts.hpp"
#include "support/DecisionSamples.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

namespace pellmark {
namespace {

using namespace pellmark::testing;

// Wraps an answer as given by the handler itself, unlike ESAnswerSource::releasedUnanswered, which
// the layer produces when the last retain goes without any answer.
SimulatedAnswer byHandler(ESAnswer answer) { return {answer, ESAnswerSource::handler}; }
// Opens are answered with a flags mask: esAllowAllFlags for allow and 0 for deny. The cache
// argument marks the answer as one the kernel may reuse.
ESAnswer flags(std::uint32_t value, bool cache) { return ESAnswer::withFlags(value, cache); }
// Unlinks and renames are answered with an allow or deny auth result instead of flags.
ESAnswer authResult(ESAuthResult result, bool cache) { return ESAnswer::withAuthResult(result, cache); }


// Each case must yield exactly one handler answer, a released message and one activity event.
// Because the event count stays at 1 on every pass, recorded() must return only the events since
// its previous call.
TEST(AuthorisationHandlerTest, OpensAndUnlinksGetTheRulesAnswerAndAreRecorded) {
    HandlerHarness h;
    const Rule open = ruleOn("/pub/**", Decision::allow());
    const Rule secret = ruleOn("/secret/**", Decision::deny());
    // A deferred decision still gets an immediate answer: the "/ask" cases expect allow and the
    // "/hold" cases expect deny.
    const Rule ask = ruleOn("/ask/**", deferredAllow);
    const Rule hold = ruleOn("/hold/**", deferredDeny);
    // The allow default decides "/elsewhere/a", which no rule matches, so its expected source is
    // defaultResult rather than a rule.
    h.state.ruleCache->setDefaultHandling(DefaultHandling::allow);
    h.install({open, secret, ask, hold});
    // The doubled slash and the "." component must not reach the event, which expects
    // "/usr/bin/cat".
    const ESProcess process = makeProcess(4242, "/usr//bin/./cat");

    const struct {
        const char* name;
        ESMessage message;
        ESAnswer answer;
        ESEventType type;
        std::string target;
        // Targets are expected in normalised form. For example, "/secret//x/../a" loses the empty
        // component, then ".." drops "x", which leaves "/secret/a", and the secret rule matches
        // it.
        EvaluationResult decided;
    } cases[] = {
        {"open allowed", makeOpenMessage(process, "/pub/a"), flags(esAllowAllFlags, true), ESEventType::authOpen,
         "/pub/a", ruleResult(open)},
        {"open denied", makeOpenMessage(process, "/secret//x/../a"), flags(0, true), ESEventType::authOpen,
         "/secret/a", ruleResult(secret)},
        {"open deferred, allowed now", makeOpenMessage(process, "/ask/a"), flags(esAllowAllFlags, true),
         ESEventType::authOpen, "/ask/a", ruleResult(ask)},
        {"open deferred, denied now", makeOpenMessage(process, "/hold/a"), flags(0, true), ESEventType::authOpen,
         "/hold/a", ruleResult(hold)},
        {"open without a rule", makeOpenMessage(process, "/elsewhere/a"), flags(esAllowAllFlags, true),
         ESEventType::authOpen, "/elsewhere/a", defaultResult(Decision::allow())},
        {"unlink allowed", makeUnlinkMessage(process, "/pub/b"), authResult(ESAuthResult::allow, true),
         ESEventType::authUnlink, "/pub/b", ruleResult(open)},
        {"unlink denied", makeUnlinkMessage(process, "/secret/./b"), authResult(ESAuthResult::deny, true),
         ESEventType::authUnlink, "/secret/b", ruleResult(secret)},
        {"unlink deferred, allowed now", makeUnlinkMessage(process, "/ask/b"), authResult(ESAuthResult::allow, true),
         ESEventType::authUnlink, "/ask/b", ruleResult(ask)},
        {"unlink deferred, denied now", makeUnlinkMessage(process, "/hold/b"), authResult(ESAuthResult::deny, true),
         ESEventType::authUnlink, "/hold/b", ruleResult(hold)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto delivery = h.deliver(c.message);
        EXPECT_EQ(delivery->answers(), std::vector<SimulatedAnswer>{byHandler(c.answer)});
        // A count of 0 shows that the handler gave up its retain once it had answered.
        EXPECT_EQ(delivery->retainCount(), 0); // released after the answer

        const auto events = h.recorded();
        ASSERT_EQ(events.size(), 1u);
        const ActivityEvent& event = events[0];
        EXPECT_EQ(event.type, c.type);
        EXPECT_EQ(event.processPath, "/usr/bin/cat");
        EXPECT_EQ(event.targetPath, c.target);
        EXPECT_EQ(event.decision, c.decided.decision);
        EXPECT_EQ(event.source, c.decided.source);
        EXPECT_EQ(event.processInfo, makeProcessInfo(process));
        // Every event gets its own non-nil id.
        EXPECT_NE(event.id, UUID());
    }
    // None of these cases writes a log line.
    EXPECT_TRUE(h.logged().empty());
}

TEST(AuthorisationHandlerTest, CategoryDefaultsFollowTheSignerClassWhenTheRulesTellClassesApart) {
    // Refined classes: the developer tool at /opt/store/... is from the store.
    std::mutex checksMutex;
    std::map<std::string, int> checks;
    // The classifier refines paths under "/opt/store/" to appStore. For any other path it returns
    // nullopt, meaning the program cannot be checked and keeps its coarse class.
    HandlerHarness h([&](const std::string& path) -> std::optional<SignerType> {
        std::lock_guard lock(checksMutex);
        ++checks[path];
        if (path.starts_with("/opt/store/")) return SignerType::appStore;
        return std::nullopt;
    });
    // The cases show how the three handlings are used. "block" applies when no class is read ("no
    // category rules" gives deny). "pendingAllow" applies to platform and developer programs,
    // giving deferredAllow. "pendingBlock" applies to ad hoc and unsigned programs, giving
    // deferredDeny.
    h.state.ruleCache->setDefaultHandling(DefaultHandling::block, DefaultHandling::pendingAllow,
                                          DefaultHandling::pendingBlock);
    // This rule never matches the "/a" targets. Its category alone makes the rule set tell classes
    // apart, so the signer class is read.
    const Rule adHocOnly = ruleOn("/never/**", Decision::allow(), SigningCategory::adHocSigned);
    // This rule has the same pattern but no category, so nothing in the set needs a signer class.
    const Rule plain = ruleOn("/never/**", Decision::allow());
    // Needs the refined class: only Developer ID programs are third-party.
    const Rule thirdParty = ruleOn("/reports/**", Decision::deny(), SigningCategory::thirdPartySigned);

    const struct {
        const char* name;
        std::vector<Rule> rules;
        ESProcess process;
        std::string target;
        EvaluationResult decided;
    } cases[] = {
        {"platform: signed", {adHocOnly}, platformProcess(), "/a1", defaultResult(deferredAllow)},
        {"developer: signed", {adHocOnly}, developerProcess(), "/a2", defaultResult(deferredAllow)},
        {"ad hoc: untrusted", {adHocOnly}, adHocProcess(), "/a3", defaultResult(deferredDeny)},
        {"unsigned: untrusted", {adHocOnly}, unsignedProcess(), "/a4", defaultResult(deferredDeny)},
        // No rule tells classes apart: no class is read, the unknown-signer
        // handling decides for everyone.
        {"platform, no category rules", {plain}, platformProcess(), "/b1", defaultResult(Decision::deny())},
        {"unsigned, no category rules", {plain}, unsignedProcess(), "/b2", defaultResult(Decision::deny())},
        // The refined class decides whether the third-party rule applies.
        {"developer refined to store", {thirdParty}, developerProcess(310, "/opt/store/bin/app"), "/reports/1",
         defaultResult(deferredAllow)},
        {"developer that cannot be checked", {thirdParty}, developerProcess(311, "/opt/vendor/bin/tool"),
         "/reports/2", ruleResult(thirdParty)},
        {"ad hoc is not third-party", {thirdParty}, adHocProcess(), "/reports/3", defaultResult(deferredDeny)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each install replaces the previous case's rules, so every case sees only its own set.
        h.install(c.rules);
        const auto delivery = h.deliver(makeOpenMessage(c.process, c.target));
        // The expected flags come from the expected decision. A deferred decision is answered with
        // its current allow or deny flags, and the answer is cacheable.
        EXPECT_EQ(delivery->answers(), std::vector<SimulatedAnswer>{byHandler(flags(c.decided.decision.flags(), true))});
        const auto events = h.recorded();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].decision, c.decided.decision);
        EXPECT_EQ(events[0].source, c.decided.source);
        // The event carries the class read from the message, never the
        // refined one.
        EXPECT_EQ(events[0].processInfo->signerType, coarseSignerType(c.process));
    }
    // Only developer-signed processes were checked, once each.
    EXPECT_EQ(checks, (std::map<std::string, int>{{"/opt/store/bin/app", 1}, {"/opt/vendor/bin/tool", 1}}));
}

TEST(AuthorisationHandlerTest, ReadsOnlyTheIdentityTheRulesCanUse) {
    // Every check answers appStore, so any identity that was refined shows appStore, while an
    // unrefined one keeps developerID.
    HandlerHarness h([](const std::string&) -> std::optional<SignerType> { return SignerType::appStore; });
    const ESProcess process = developerProcess(320, "/opt/vendor/bin/tool", "TEAMVENDOR");
    const ESMessage message = makeOpenMessage(process, "/x");
    // The expected identities carry this hash, so the developer process built above must carry it
    // as its code-directory hash.
    const Bytes cdhash(20, 0xAB);
    // This rule matches on the process path only, so it needs no hash, signing id, team or signer
    // class.
    const Rule path = makeProcessRule("/usr/bin/*", PathPattern::glob("/x"), Decision::deny());
    // The team differs from the process's team, so the rule never matches. Its kind alone makes
    // the hash, signing id and team be read.
    const Rule team = makeTeamRule("TEAMOTHER", PathPattern::glob("/x"), Decision::deny());
    // An ad-hoc category can be judged from the coarse class, so the class is read but stays
    // developerID.
    const Rule category = ruleOn("/x", Decision::deny(), SigningCategory::adHocSigned);
    // Third-party needs the refined class, so the classifier runs and the identity shows appStore.
    const Rule refined = ruleOn("/x", Decision::deny(), SigningCategory::thirdPartySigned);

    const auto identity = [&](std::optional<Bytes> hash, std::optional<std::string> signingId,
                              std::optional<std::string> teamId, std::optional<SignerType> signer) {
        return ProcessIdentity{.cdhash = hash, .signingId = signingId, .teamId = teamId,
                               .processPath = "/opt/vendor/bin/tool", .signerType = signer};
    };
    const struct {
        const char* name;
        std::optional<std::vector<Rule>> rules; // none: nothing installed
        ProcessIdentity expected;
    } cases[] = {
        {"path rules only", std::vector<Rule>{path}, identity({}, {}, {}, {})},
        {"identity rules", std::vector<Rule>{team}, identity(cdhash, "com.vendor.tool", "TEAMVENDOR", {})},
        {"category rules", std::vector<Rule>{category}, identity({}, {}, {}, SignerType::developerID)},
        {"category rules needing refinement", std::vector<Rule>{refined}, identity({}, {}, {}, SignerType::appStore)},
        {"both", std::vector<Rule>{team, category},
         identity(cdhash, "com.vendor.tool", "TEAMVENDOR", SignerType::developerID)},
        // Without a usable rule set nothing may be left out.
        {"nothing installed", std::nullopt, identity(cdhash, "com.vendor.tool", "TEAMVENDOR", SignerType::appStore)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rules) {
            h.install(*c.rules);
        } else {
            // With the rules cleared there is no usable rule set, so every field is read,
            // including the refined class.
            h.state.ruleCache->didRequestClearRulesAndDecisions();
        }
        // pinRules takes the current rule set, and makeProcessIdentity reads only what that set
        // can use.
        EXPECT_EQ(h.handler.makeProcessIdentity(h.handler.pinRules(), message, "/opt/vendor/bin/tool"), c.expected);
    }
    // An all-zero code-directory hash is no hash.
    ESProcess withoutHash = process;
    // An all-zero hash must come back as nullopt even though the team rule below would otherwise
    // read the hash.
    withoutHash.cdhash.fill(0);
    h.install({team});
    EXPECT_EQ(h.handler.makeProcessIdentity(h.handler.pinRules(), makeOpenMessage(withoutHash, "/x"), "/p").cdhash,
              std::nullopt);
}

TEST(AuthorisationHandlerTest, PauseAllowsReusablyAndIsRecorded) {
    HandlerHarness h;
    h.install({ruleOn("/secret/**", Decision::deny())});
    // Pausing overrides the deny rule: the unlink gets a cacheable allow, and the event records
    // the protectionPaused source.
    h.state.ruleCache->setProtectionPaused(true);
    const auto delivery = h.deliver(makeUnlinkMessage(makeProcess(), "/secret/a"));
    EXPECT_EQ(delivery->answers(), std::vector<SimulatedAnswer>{byHandler(authResult(ESAuthResult::allow, true))});
    const auto events = h.recorded();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, DecisionSource::protectionPaused());
    EXPECT_EQ(events[0].decision, Decision::allow());
}

TEST(AuthorisationHandlerTest, AnotherKernelClientIsAllowedReusablyWithoutDecidingOrRecording) {
    HandlerHarness h;
    h.install({ruleOn("/secret/**", Decision::deny())});
    ESProcess client = developerProcess();
    // A process flagged as a kernel client is allowed before any rule is consulted, whatever its
    // event kind.
    client.isEsClient = true;
    const struct {
        const char* name;
        ESMessage message;
        ESAnswer answer;
    } cases[] = {
        {"open", makeOpenMessage(client, "/secret/a"), flags(esAllowAllFlags, true)},
        {"unlink", makeUnlinkMessage(client, "/secret/b"), authResult(ESAuthResult::allow, true)},
        {"rename", makeRenameMessage(client, "/secret/c", "/secret/d"), authResult(ESAuthResult::allow, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(h.deliver(c.message)->answers(), std::vector<SimulatedAnswer>{byHandler(c.answer)});
    }
    EXPECT_TRUE(h.recorded().empty());
    // An empty decision cache shows that no evaluation ran for any of the three messages.
    EXPECT_EQ(h.state.ruleCache->decisionCacheCount(), 0u); // nothing was evaluated
}

// While no live client is published (between a teardown and the next
// start) the handler answers nothing itself: the layer allows the message
// when its last retain goes. The decision is still recorded.
TEST(AuthorisationHandlerTest, WithoutALiveClientNothingIsAnsweredButTheDecisionIsRecorded) {
    HandlerHarness h;
    h.install({ruleOn("/secret/**", Decision::deny())});
    // Taking the client out leaves the handler with no live client. The same client is put back at
    // the end so that the harness ends with it.
    const auto hidden = h.state.esClient.exchange(nullptr);

    const auto delivery = h.deliver(makeOpenMessage(makeProcess(), "/secret/a"));
    ASSERT_TRUE(delivery->reachedHandler());
    // The only answer comes from the layer as releasedUnanswered, and it allows the open even
    // though the rule denies it.
    EXPECT_EQ(delivery->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::allowFor(ESKernelEventType::authOpen),
                                                                 ESAnswerSource::releasedUnanswered}}));
    const auto events = h.recorded();
    ASSERT_EQ(events.size(), 1u);
    // The event still records the rule's deny, not the allow the layer gave.
    EXPECT_EQ(events[0].decision, Decision::deny());
    // The message must not be left waiting in the pending store once it has been released.
    EXPECT_EQ(h.state.pendingAuthStore.load()->count(), 0u);
    h.state.esClient.store(hidden);
}

// Without a batcher the decision is answered all the same.
TEST(AuthorisationHandlerTest, WithoutABatcherEventsAreDroppedSilently) {
    HandlerHarness h;
    h.install({ruleOn("/secret/**", Decision::deny())});
    // The batcher is taken out only for this delivery and restored before recorded() is read.
    auto batcher = std::exchange(h.state.activityBatcher, nullptr);
    EXPECT_EQ(h.deliver(makeOpenMessage(makeProcess(), "/secret/a"))->answers(),
              std::vector<SimulatedAnswer>{byHandler(flags(0, true))});
    h.state.activityBatcher = batcher;
    EXPECT_TRUE(h.recorded().empty());
    // Dropped events leave no log line either.
    EXPECT_TRUE(h.logged().empty());
}

} // namespace
} // namespace pellmark
