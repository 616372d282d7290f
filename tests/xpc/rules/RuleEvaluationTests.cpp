/*
 * Drives ExtensionRuleCache through its public calls and compares the answers of checkCache and
 * evaluate with results built by the fixtures. Most cases are Scenario rows. run gives each row a
 * fresh cache, sets its default handlings, pushes its rules in one chunk, and checks the fast-path
 * answer against the row's quick value. It then calls evaluate twice, so the second answer is the
 * one the decision cache gives. Standalone tests cover failing open without rules, pausing,
 * replaced binaries, signer classes, non-UTF-8 names, expressions that run out of time, and the
 * rules of the SSH pack from ProtectionPackCatalog.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/policy/ProtectionPackCatalog.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// Shared inputs: key lies under secrets, so a rule on secrets matches every context that targets
// key, and anywhere is the PathPattern::any target.
const std::string ssh = "/usr/bin/ssh";
const std::string key = "/home/u/.ssh/id_rsa";
const PathPattern anywhere = PathPattern::any();
const PathPattern secrets = PathPattern::glob("/home/u/.ssh/**");

// Takes the context by value and changes one identity field, so rows can vary a base context from
// makeContext without touching it.
EvaluationContext withTeam(EvaluationContext context, std::string teamId) {
    context.teamId = std::move(teamId);
    return context;
}

EvaluationContext withSigner(EvaluationContext context, SignerType signerType) {
    context.signerType = signerType;
    return context;
}

// Returns a copy limited to one operation. globalAllow has no operation set, and the first row
// below expects it to decide a write.
Rule withOperation(Rule rule, FileOperation operation) {
    rule.operation = operation;
    return rule;
}

// One table row: the rules to push, the context to decide, and the result evaluate must give.
// quick defaults to nullopt. Rows that leave handlings value-initialized and reach no rule expect
// the deferred allow default.
struct Scenario {
    const char* name;
    std::vector<Rule> rules;
    EvaluationContext context;
    EvaluationResult expected;
    // What checkCache answers on a fresh cache; none sends the handler on
    // to evaluate().
    std::optional<EvaluationResult> quick;
    DefaultHandlings handlings{};
};

// A fresh cache per row keeps decisions cached by an earlier row out. Handlings are set before
// pushRules, and checkCache runs before any evaluate, so quick describes a cache that holds no
// stored decision.
void run(const Scenario& scenario) {
    SCOPED_TRACE(scenario.name);
    ExtensionRuleCache cache;
    cache.setDefaultHandling(scenario.handlings.defaultHandling, scenario.handlings.signedDefaultHandling,
                             scenario.handlings.untrustedDefaultHandling);
    pushRules(cache, scenario.rules);
    const EvaluationContext& context = scenario.context;
    // Optionals are compared whole: nullopt in quick means checkCache must decline, and a value
    // means it must give exactly that result.
    EXPECT_EQ(cache.checkCache(context.processPath, context.targetPath, context.operation), scenario.quick);
    EXPECT_EQ(cache.evaluate(context), scenario.expected);
    // Again, from the decision cache.
    EXPECT_EQ(cache.evaluate(context), scenario.expected);
}

} // namespace

// With no installed rule set, checkCache and evaluate both give failOpenResult for reads and
// writes. It is the only result in the fixtures whose last field is false.
TEST(RuleEvaluationTests, WithoutAUsableRuleSetEverythingFailsOpenUncached) {
    ExtensionRuleCache cache;
    for (const FileOperation operation : {FileOperation::read, FileOperation::write}) {
        EXPECT_EQ(cache.checkCache(ssh, key, operation), failOpenResult);
        EXPECT_EQ(cache.evaluate(makeContext(ssh, key, operation)), failOpenResult);
    }
    // A push that fails before any rule set was installed changes nothing.
    cache.didReceiveRulesChunk(Bytes{'x'}, 0, 1);
    // The single byte 'x' is not a property list, so this completion fails to decode, as the sync
    // tests show for the same chunk.
    cache.didCompleteSyncRules();
    EXPECT_EQ(cache.evaluate(makeContext(ssh, key)), failOpenResult);
    // None of the calls above moves the first four counters, so failing open is neither a hit nor
    // a miss.
    EXPECT_EQ(cache.decisionCacheMetrics(), (DecisionCacheMetrics{0, 0, 0, 0, 10000}));
}

// Pausing overrides an installed deny in both checkCache and evaluate and counts nothing. After
// unpausing, the deny comes back, so pausing kept the rules.
TEST(RuleEvaluationTests, WhilePausedEverythingIsAllowedAndNothingIsCounted) {
    ExtensionRuleCache cache;
    pushRules(cache, {makeRule(secrets, Decision::deny())});
    cache.setProtectionPaused(true);
    EXPECT_EQ(cache.checkCache(ssh, key, FileOperation::read), pausedResult);
    EXPECT_EQ(cache.evaluate(makeContext(ssh, key)), pausedResult);
    EXPECT_EQ(cache.decisionCacheMetrics(), (DecisionCacheMetrics{0, 0, 0, 0, 10000}));
    cache.setProtectionPaused(false);
    EXPECT_EQ(cache.evaluate(makeContext(ssh, key)).decision, Decision::deny());
}

TEST(RuleEvaluationTests, RulesAndDefaultsDecide) {
    // globalAllow has no process or identity fields, and ruleResult gives it a globalRule source.
    // The row names show that a process pattern, as in sshAllow and pathAllow, makes the source a
    // plain rule.
    const Rule globalAllow = makeRule(secrets, Decision::allow());
    const Rule sshAllow = makeProcessRule(ssh, secrets, Decision::allow());
    const Rule pathAllow = makeProcessRule(ssh, PathPattern::glob(key), Decision::allow());
    // teamDeny and pathAllow both target the exact key. The row expects the team match to win,
    // although pathAllow is pushed first and carries a process pattern.
    const Rule teamDeny = makeTeamRule("TEAM1", PathPattern::glob(key), Decision::deny());
    // cdhashAllow has only a regex target, which its row calls less specific than teamDeny's exact
    // glob. The cdhash match is still expected to decide.
    Rule cdhashAllow = makeRule(PathPattern::regex("id_rsa$"), Decision::allow());
    cdhashAllow.matchCdhash = Bytes(20, 7);
    // Carries both TEAM1 and the cdhash Bytes(20, 7), so teamDeny and cdhashAllow can both match
    // it.
    EvaluationContext sshWithCdhash = withTeam(makeContext(ssh, key), "TEAM1");
    sshWithCdhash.cdhash = Bytes(20, 7);
    // No process in these rows has this path. The row expects the TEAM1 match to decide anyway, on
    // /etc/x, since the target is anywhere.
    Rule teamWithProcess = makeTeamRule("TEAM1", anywhere, Decision::deny());
    teamWithProcess.processPattern = PathPattern::glob("/nowhere");
    // Matches on signing identifier alone. The empty identifier falls to the default, while the
    // other one ends in ".ssh" and so meets "*.ssh".
    Rule signingIdPattern = makeRule(anywhere, Decision::deny());
    signingIdPattern.signingIdMatch = SigningIdMatch::pattern("*.ssh");
    EvaluationContext emptySigningId = makeContext(ssh, key);
    emptySigningId.signingId = "";
    EvaluationContext matchingSigningId = makeContext(ssh, key);
    matchingSigningId.signingId = "org.debian.openssh-client.ssh";
    // Fields are in the order setDefaultHandling takes in run: default, signed, untrusted. The
    // rows show that developerID takes the signed block (a deny), adHoc takes the untrusted allow,
    // and a context without a signer type takes the plain pendingAllow.
    const DefaultHandlings signedBlock{DefaultHandling::pendingAllow, DefaultHandling::block, DefaultHandling::allow};
    // What DefaultHandling::pendingAllow yields. Rows that give no handlings get the same result.
    const EvaluationResult pendingAllow = defaultResult(Decision::deferred(ImmediateAction::allow));

    // No row here sets quick, so checkCache must decline every one on a fresh cache, even where a
    // global rule or a default decides.
    const Scenario scenarios[] = {
        {"a global rule decides for any process", {globalAllow}, makeContext("/bin/cat", key, FileOperation::write),
         ruleResult(globalAllow)},
        {"a process pattern makes the source `rule`", {sshAllow}, makeContext(ssh, key), ruleResult(sshAllow)},
        {"other processes fall to the default", {sshAllow}, makeContext("/usr/bin/scp", key), pendingAllow},
        {"a team rule beats a path rule", {pathAllow, teamDeny}, withTeam(makeContext(ssh, key), "TEAM1"),
         ruleResult(teamDeny)},
        {"a cdhash rule beats a more specific team rule", {teamDeny, cdhashAllow}, sshWithCdhash,
         ruleResult(cdhashAllow)},
        {"a team rule ignores its process pattern", {teamWithProcess}, withTeam(makeContext(ssh, "/etc/x"), "TEAM1"),
         ruleResult(teamWithProcess)},
        {"an empty signing identifier meets no pattern", {signingIdPattern}, emptySigningId, pendingAllow},
        {"a signing identifier pattern", {signingIdPattern}, matchingSigningId, ruleResult(signingIdPattern)},
        {"the signer class picks the default", {}, withSigner(makeContext(ssh, key), SignerType::developerID),
         defaultResult(Decision::deny()), std::nullopt, signedBlock},
        {"an unknown signer class takes the plain default", {}, makeContext(ssh, key), pendingAllow, std::nullopt,
         signedBlock},
        {"an untrusted signer", {}, withSigner(makeContext(ssh, key), SignerType::adHoc),
         defaultResult(Decision::allow()), std::nullopt, signedBlock},
    };
    for (const Scenario& scenario : scenarios) run(scenario);
}

// Names that are not UTF-8 reach the rules as their bytes, through the
// rule push as well: a rule for one such name never decides for another
// that differs from it in that byte alone.
TEST(RuleEvaluationTests, NamesThatAreNotUtf8AreDecidedOnTheirBytes) {
    // The names differ only in their last byte, 0xFF against 0xFE, and neither byte can appear in
    // valid UTF-8.
    const std::string ownName = "/home/u/secret\xFF";
    const std::string otherName = "/home/u/secret\xFE";
    const Rule denyOwn = makeRule(PathPattern::glob(ownName), Decision::deny());
    // The raw byte forms a whole directory name in the glob and ends the regex, so glob and regex
    // matching are both checked on bytes.
    const Rule denyTree = makeRule(PathPattern::glob("/home/u/\xFF/**"), Decision::deny());
    const Rule denyByExpression = makeRule(PathPattern::regex("secret\xFF$"), Decision::deny());
    // Puts the raw byte in a process glob, so process paths are also matched on their bytes.
    const Rule toolDeny = makeProcessRule("/opt/\xFF/*", anywhere, Decision::deny());
    // Its ** part has to take a trailing 0xFE as it takes any other byte.
    const Rule denySecrets = makeRule(secrets, Decision::deny());
    // Every rule here denies, so each row that no rule matches ends at the deferred allow default
    // of unset handlings.
    const EvaluationResult pendingAllow = defaultResult(Decision::deferred(ImmediateAction::allow));

    // pushRules sends every rule through the binary property list. A pattern that lost or changed
    // its byte there would fail the own-name rows or the other-name rows.
    const Scenario scenarios[] = {
        {"a deny on the name", {denyOwn}, makeContext(ssh, ownName), ruleResult(denyOwn)},
        {"a deny on another name", {denyOwn}, makeContext(ssh, otherName), pendingAllow},
        {"nor on the name with U+FFFD", {denyOwn}, makeContext(ssh, "/home/u/secret\xEF\xBF\xBD"), pendingAllow},
        {"a tree under the name", {denyTree}, makeContext(ssh, "/home/u/\xFF/a"), ruleResult(denyTree)},
        {"a tree under another name", {denyTree}, makeContext(ssh, "/home/u/\xFE/a"), pendingAllow},
        {"an expression for the name", {denyByExpression}, makeContext(ssh, ownName), ruleResult(denyByExpression)},
        {"an expression for another name", {denyByExpression}, makeContext(ssh, otherName), pendingAllow},
        {"a protected tree holds the name", {denySecrets}, makeContext(ssh, "/home/u/.ssh/key\xFE"),
         ruleResult(denySecrets)},
        {"a process under the name", {toolDeny}, makeContext("/opt/\xFF/tool", key), ruleResult(toolDeny)},
        {"a process under another name", {toolDeny}, makeContext("/opt/\xFE/tool", key), pendingAllow},
    };
    for (const Scenario& scenario : scenarios) run(scenario);
}

// The fast path answers from the process path alone; it must never answer
// what the full evaluation would not.
TEST(RuleEvaluationTests, TheFastPathAnswersOnlyWhatTheFullEvaluationWould) {
    // A catch-all for ssh: process pattern ssh, target any, and no operation set. Rows where it is
    // the only candidate expect checkCache to answer with it too.
    const Rule sshAll = makeProcessRule(ssh, anywhere, Decision::allow());
    // The same catch-all limited to reads. A write by ssh must take neither the fast answer nor
    // the rule, and falls to the default.
    const Rule sshReads = withOperation(makeProcessRule(ssh, anywhere, Decision::allow()), FileOperation::read);
    // deferDeny and deferAllow cover key only. Rows expect either one to beat sshAll for key, with
    // checkCache declining there, while checkCache still answers /etc/x from sshAll.
    const Rule deferDeny = makeProcessRule(ssh, PathPattern::glob(key), Decision::deferred(ImmediateAction::deny));
    const Rule deferAllow = makeProcessRule(ssh, PathPattern::glob(key), Decision::deferred(ImmediateAction::allow));
    const Rule teamDeny = makeTeamRule("TEAM1", secrets, Decision::deny());
    const Rule toolsDeny = makeProcessRule("/usr/bin/*", secrets, Decision::deny());
    Rule adHocDeny = makeProcessRule(ssh, secrets, Decision::deny());
    adHocDeny.signingCategory = SigningCategory::adHocSigned;
    // A target-any rule for every process. The rows expect sshAll to outrank it for ssh, and
    // /bin/cat, which no process rule names, to get globalDeny from checkCache and evaluate alike.
    const Rule globalDeny = makeRule(anywhere, Decision::deny());
    // As specific as the catch-all (100): push order ranks the two.
    const Rule globalDenyKey = makeRule(PathPattern::glob(key), Decision::deny());

    // In the tie rows, globalDenyKey pushed first wins and checkCache must decline. Pushed after
    // sshAll, it loses, and checkCache may answer with sshAll.
    const Scenario scenarios[] = {
        {"a catch-all answers at once", {sshAll}, makeContext(ssh, "/etc/x"), ruleResult(sshAll), ruleResult(sshAll)},
        {"a read catch-all does not answer a write", {sshReads}, makeContext(ssh, "/etc/x", FileOperation::write),
         defaultResult(Decision::deferred(ImmediateAction::allow))},
        {"a deferred denial under an allowing catch-all", {sshAll, deferDeny}, makeContext(ssh, key),
         ruleResult(deferDeny)},
        {"a deferred allowance under an allowing catch-all", {sshAll, deferAllow}, makeContext(ssh, key),
         ruleResult(deferAllow)},
        {"other targets of the same process still go fast", {sshAll, deferAllow}, makeContext(ssh, "/etc/x"),
         ruleResult(sshAll), ruleResult(sshAll)},
        {"an identity rule that may apply", {sshAll, teamDeny}, withTeam(makeContext(ssh, key), "TEAM1"),
         ruleResult(teamDeny)},
        {"another process pattern that matches", {sshAll, toolsDeny}, makeContext(ssh, key), ruleResult(toolsDeny)},
        {"a rule of some signer classes", {sshAll, adHocDeny}, withSigner(makeContext(ssh, key), SignerType::adHoc),
         ruleResult(adHocDeny)},
        {"a global catch-all ranks below a process's own", {globalDeny, sshAll}, makeContext(ssh, key),
         ruleResult(sshAll), ruleResult(sshAll)},
        {"an equally specific global rule pushed first", {globalDenyKey, sshAll}, makeContext(ssh, key),
         ruleResult(globalDenyKey)},
        {"an equally specific global rule pushed later", {sshAll, globalDenyKey}, makeContext(ssh, key),
         ruleResult(sshAll), ruleResult(sshAll)},
        {"the global catch-all for a process without profile", {globalDeny, sshAll}, makeContext("/bin/cat", key),
         ruleResult(globalDeny), ruleResult(globalDeny)},
    };
    for (const Scenario& scenario : scenarios) run(scenario);
}

// Once a team rule exists, answers depend on the signer and not on the path alone. TEAM1's deny
// for /opt/tool must not carry over to a TEAM2 binary at that path, nor to one with only a cdhash.
// Both of those get no fast answer and fall to the default.
TEST(RuleEvaluationTests, WithIdentityRulesAReplacedBinaryDoesNotInheritTheOldAnswer) {
    ExtensionRuleCache cache;
    const Rule teamDeny = makeTeamRule("TEAM1", secrets, Decision::deny());
    pushRules(cache, {teamDeny});
    const EvaluationContext original = withTeam(makeContext("/opt/tool", key), "TEAM1");
    EXPECT_EQ(cache.evaluate(original), ruleResult(teamDeny));

    // Another binary at the same path, signed by another team.
    EvaluationContext replaced = withTeam(makeContext("/opt/tool", key), "TEAM2");
    EXPECT_EQ(cache.checkCache(replaced.processPath, replaced.targetPath, replaced.operation), std::nullopt);
    EXPECT_EQ(cache.evaluate(replaced), defaultResult(Decision::deferred(ImmediateAction::allow)));
    replaced.teamId.reset();
    replaced.cdhash = Bytes(20, 9);
    EXPECT_EQ(cache.evaluate(replaced), defaultResult(Decision::deferred(ImmediateAction::allow)));
    EXPECT_EQ(cache.evaluate(original), ruleResult(teamDeny));
    // Three decisions are stored: TEAM1, TEAM2, and the cdhash-only context. The second evaluate
    // of original is the only hit.
    EXPECT_EQ(cache.decisionCacheCount(), 3u);
    EXPECT_EQ(cache.decisionCacheMetrics().hits, 1u);
}

// A signing-category rule makes the signer type part of the answer, so checkCache, which is given
// no signer type, declines in both rounds. The first round misses twice and the second hits twice.
// The developerID read stays on the default.
TEST(RuleEvaluationTests, WithSigningCategoryRulesRepeatsAreAnsweredByEvaluate) {
    ExtensionRuleCache cache;
    Rule unsignedDeny = makeRule(secrets, Decision::deny());
    unsignedDeny.signingCategory = SigningCategory::unsigned_;
    pushRules(cache, {unsignedDeny});
    const EvaluationContext unsignedRead = withSigner(makeContext("/tmp/a.out", key), SignerType::unsigned_);
    const EvaluationContext signedRead = withSigner(makeContext("/tmp/a.out", key), SignerType::developerID);
    for (int repeat = 0; repeat < 2; ++repeat) {
        EXPECT_EQ(cache.checkCache(unsignedRead.processPath, unsignedRead.targetPath, FileOperation::read),
                  std::nullopt);
        EXPECT_EQ(cache.evaluate(unsignedRead), ruleResult(unsignedDeny));
        EXPECT_EQ(cache.evaluate(signedRead), defaultResult(Decision::deferred(ImmediateAction::allow)));
    }
    EXPECT_EQ(cache.decisionCacheMetrics().hits, 2u);
    EXPECT_EQ(cache.decisionCacheMetrics().misses, 2u);
}

// With only path rules, one evaluate lets checkCache serve later calls with the same process,
// target and operation.
TEST(RuleEvaluationTests, WithoutIdentityOrSignerRulesCheckCacheServesRepeats) {
    ExtensionRuleCache cache;
    pushRules(cache, {makeRule(secrets, Decision::deny())});
    const EvaluationContext read = makeContext(ssh, "/etc/hosts");
    EXPECT_EQ(cache.checkCache(read.processPath, read.targetPath, read.operation), std::nullopt);
    const EvaluationResult decided = cache.evaluate(read);
    EXPECT_EQ(cache.checkCache(read.processPath, read.targetPath, read.operation), decided);
    // An answer for a known signer class is no answer for an unknown one.
    EvaluationContext classified = withSigner(makeContext(ssh, "/etc/passwd"), SignerType::developerID);
    // evaluate stores this decision under a developerID signer type. checkCache, which is given no
    // signer type, must not reuse it.
    cache.evaluate(classified);
    EXPECT_EQ(cache.checkCache(classified.processPath, classified.targetPath, classified.operation), std::nullopt);
}

// fromIdentity is expected to set processPath to "<unknown>", take over the listed identity values
// in order, and add the target and operation. Only deferred decisions report needsDecision.
TEST(RuleEvaluationTests, ContextsFromAnIdentityAndResultsThatNeedADecision) {
    const ProcessIdentity identity{Bytes(20, 1), Bytes(32, 2), "id", "TEAM", Bytes(32, 3), std::nullopt,
                                   SignerType::appStore};
    const EvaluationContext context = EvaluationContext::fromIdentity(identity, key, FileOperation::write);
    EXPECT_EQ(context, (EvaluationContext{"<unknown>", Bytes(20, 1), Bytes(32, 2), "id", "TEAM", Bytes(32, 3), key,
                                          FileOperation::write, SignerType::appStore}));

    EXPECT_TRUE(defaultResult(Decision::deferred(ImmediateAction::deny)).needsDecision());
    EXPECT_FALSE(defaultResult(Decision::deny()).needsDecision());
    EXPECT_FALSE(failOpenResult.needsDecision());
}

// A user's expression that backtracks without end on a path runs out of
// time; the answer must then be one that a match or a miss could have
// given, whichever is narrower: a rule that denies applies, an allowing
// one (deferred or not) is passed over.
TEST(RuleEvaluationTests, APatternThatRunsOutOfTimeNeverWidensAccess) {
    // On 40 'a's and a trailing 'b', (a|aa)+ can split the run in very many ways before it fails.
    // The next test shows that such a match counts as undecided.
    const PathPattern backtracking = PathPattern::regex("^/data/(a|aa)+$");
    const std::string bait = "/data/" + std::string(40, 'a') + "b";
    const Rule deny = makeRule(backtracking, Decision::deny());
    const Rule deferDeny = makeRule(backtracking, Decision::deferred(ImmediateAction::deny));
    const Rule allow = makeRule(backtracking, Decision::allow());
    const Rule deferAllow = makeRule(backtracking, Decision::deferred(ImmediateAction::allow));
    // Below the expressions' rules: a target `any` scores less.
    const Rule denyEverything = makeRule(anywhere, Decision::deny());
    const Rule allowEverything = makeRule(anywhere, Decision::allow());
    // Names /opt/tool, whose target the expression settles at once in the last row.
    const Rule processDeny = makeProcessRule("/opt/tool", anywhere, Decision::deny());
    // Here the expression that runs out of time is the process pattern, on baitProcess. The rule
    // denies, so it still applies above allowEverything.
    Rule processTimesOut = makeRule(anywhere, Decision::deny());
    processTimesOut.processPattern = PathPattern::regex("^/opt/(a|aa)+$");
    const std::string baitProcess = "/opt/" + std::string(40, 'a') + "b";
    // Each default is picked to differ from the expected result. With allowByDefault, the deny
    // shows the rule was applied. With blockByDefault, the deny shows that the skipped allow rule
    // left the block default in place.
    const DefaultHandlings allowByDefault{DefaultHandling::allow, DefaultHandling::allow, DefaultHandling::allow};
    const DefaultHandlings blockByDefault{DefaultHandling::block, DefaultHandling::block, DefaultHandling::block};

    const Scenario scenarios[] = {
        {"a deny rule applies", {deny}, makeContext(ssh, bait), ruleResult(deny), std::nullopt, allowByDefault},
        {"over a lower allowance", {deny, allowEverything}, makeContext(ssh, bait), ruleResult(deny)},
        {"a deferred denial applies", {deferDeny}, makeContext(ssh, bait), ruleResult(deferDeny), std::nullopt,
         allowByDefault},
        {"an allow rule is passed over for the default", {allow}, makeContext(ssh, bait),
         defaultResult(Decision::deny()), std::nullopt, blockByDefault},
        {"an allow rule is passed over for a lower rule", {allow, denyEverything}, makeContext(ssh, bait),
         ruleResult(denyEverything)},
        {"a deferred allowance is passed over", {deferAllow, denyEverything}, makeContext(ssh, bait),
         ruleResult(denyEverything)},
        {"a deny rule whose process pattern runs out of time", {processTimesOut, allowEverything},
         makeContext(baitProcess, "/etc/x"), ruleResult(processTimesOut)},
        // The fast path of a process must not answer past a rule it cannot
        // tell about (the two score alike: push order ranks them).
        {"under an allowing catch-all of the process", {deny, makeProcessRule(ssh, anywhere, Decision::allow())},
         makeContext(ssh, bait), ruleResult(deny)},
        {"paths the expression settles are decided as usual", {deny, processDeny}, makeContext("/opt/tool", "/data/aa"),
         ruleResult(deny)},
    };
    for (const Scenario& scenario : scenarios) run(scenario);
}

// The count rises once per evaluation that runs out of time, even though both rules share the
// expression. A repeat is served from the decision cache and leaves it alone. /data/aaa settles
// the match and adds nothing.
TEST(RuleEvaluationTests, TimeOutsAreCountedOncePerEvaluation) {
    ExtensionRuleCache cache;
    const Rule deny = makeRule(PathPattern::regex("^/data/(a|aa)+$"), Decision::deny());
    const Rule allow = makeRule(PathPattern::regex("^/data/(a|aa)+$"), Decision::allow());
    pushRules(cache, {deny, allow});
    const std::string bait = "/data/" + std::string(40, 'a') + "b";
    EXPECT_EQ(cache.undecidedMatchCount(), 0u);
    EXPECT_EQ(cache.evaluate(makeContext(ssh, "/data/aaa")), ruleResult(deny));
    EXPECT_EQ(cache.undecidedMatchCount(), 0u);
    EXPECT_EQ(cache.evaluate(makeContext(ssh, bait)), ruleResult(deny));
    EXPECT_EQ(cache.undecidedMatchCount(), 1u);
    // Served from the decision cache: the expression does not run again.
    EXPECT_EQ(cache.evaluate(makeContext(ssh, bait)), ruleResult(deny));
    EXPECT_EQ(cache.undecidedMatchCount(), 1u);
    // A write is another decision-cache key, so the expression runs again and the count reaches 2.
    EXPECT_EQ(cache.evaluate(makeContext(ssh, bait, FileOperation::write)), ruleResult(deny));
    EXPECT_EQ(cache.undecidedMatchCount(), 2u);
}

// The SSH pack opens public keys to every process while it keeps the rest
// of "id_*" to OpenSSH. Linux names are case-sensitive: "id_rsa.PUB" is
// another file, which the allowance must not reach.
TEST(RuleEvaluationTests, TheSshPackOpensPublicKeysInTheirOwnLetterCaseOnly) {
    // Rules the ssh pack compiles for /home/alice. ruleWithTarget picks the global rule with that
    // exact target glob and action, and throws to fail the test if the pack has none.
    const std::vector<Rule> rules = ProtectionPackCatalog::descriptor("ssh")->makeCompiledRulesForHome(
        "/home/alice", RuleSource::pack, Date::fromReference(1), std::nullopt);
    const auto ruleWithTarget = [&](const std::string& target, Decision action) {
        const auto found = std::find_if(rules.begin(), rules.end(), [&](const Rule& rule) {
            return rule.targetPattern == PathPattern::glob(target) && rule.action == action && rule.isGlobal();
        });
        if (found == rules.end()) throw std::logic_error("no rule for " + target);
        return *found;
    };
    const Rule publicKeys = ruleWithTarget("/home/alice/.ssh/id_*.pub", Decision::allow());
    // Both globs match id_rsa.pub, where publicKeys must win. The letter-case variants miss the
    // public glob and go to privateKeys.
    const Rule privateKeys = ruleWithTarget("/home/alice/.ssh/id_*", Decision::deny());
    const CompiledRule compiledPublicKeys = CompiledRule::compile(publicKeys);
    const struct { const char* target; bool opened; } cases[] = {
        {"/home/alice/.ssh/id_rsa.pub", true},
        {"/home/alice/.ssh/id_rsa.PUB", false},
        {"/home/alice/.ssh/id_rsa.Pub", false},
        {"/home/alice/.SSH/id_rsa.pub", false},
    };
    ExtensionRuleCache cache;
    pushRules(cache, rules);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // The compiled glob is checked for every case. The full rule set is checked only under
        // /home/alice/.ssh/, since the .SSH case lies outside both globs.
        EXPECT_EQ(compiledPublicKeys.matchTarget(c.target) == MatchOutcome::match, c.opened);
        const EvaluationResult expected = c.opened ? ruleResult(publicKeys) : ruleResult(privateKeys);
        if (std::string_view(c.target).starts_with("/home/alice/.ssh/")) {
            EXPECT_EQ(cache.evaluate(makeContext("/usr/bin/cat", c.target)), expected);
        }
    }
}
