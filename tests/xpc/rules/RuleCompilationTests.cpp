/*
 * Checks what CompiledRuleSet::compile builds from a list of rules: the tier each rule lands in,
 * the order of rules inside a tier, the candidate positions listed per operation and signer
 * bucket, the flags telling what an evaluation depends on, and the fast-path profiles made from
 * catch-all rules. Each test compiles a small set made by the fixtures and reads the result back
 * through the set's accessors. The two idsOf overloads turn rules held by value in a tier, or by
 * pointer in a profile's guards, into identifier lists so expectations compare by identity.
 */
#include <gtest/gtest.h>

#include <vector>

#include "xpc/rules/CompiledRuleSet.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

const PathPattern anyPath = PathPattern::any();
const PathPattern sshFolder = PathPattern::glob("/home/u/.ssh/**");

// Keeps the order of the input, so a comparison also checks the ranking.
std::vector<UUID> idsOf(const std::vector<CompiledRule>& rules) {
    std::vector<UUID> ids;
    for (const CompiledRule& rule : rules) ids.push_back(rule.rule.id);
    return ids;
}

std::vector<UUID> idsOf(const std::vector<const CompiledRule*>& rules) {
    std::vector<UUID> ids;
    for (const CompiledRule* rule : rules) ids.push_back(rule->rule.id);
    return ids;
}

} // namespace

// Tiers follow the first identity field a rule sets, in the order cdhash, binary hash, signing
// identifier, team, certificate; a rule with none, even one with a process pattern, falls to tier
// 6. The empty team and certificate cases show that setting the field, not its content, picks the
// tier.
TEST(RuleCompilationTests, ARuleBelongsToTheTierOfItsFirstIdentityField) {
    Rule cdhashAndTeam = makeTeamRule("TEAM1", sshFolder, Decision::deny());
    cdhashAndTeam.matchCdhash = Bytes(20, 1);
    Rule binaryHash = makeRule(sshFolder, Decision::deny());
    binaryHash.matchBinaryHash = Bytes(32, 2);
    Rule signingId = makeRule(sshFolder, Decision::deny());
    signingId.signingIdMatch = SigningIdMatch::pattern("org.debian.*");
    Rule teamAndCertificate = makeTeamRule("TEAM1", sshFolder, Decision::deny());
    teamAndCertificate.matchCertificateHash = Bytes(32, 3);
    Rule certificate = makeRule(sshFolder, Decision::deny());
    certificate.matchCertificateHash = Bytes{};

    const struct {
        const char* name;
        Rule rule;
        int tier;
    } cases[] = {
        {"cdhash and team", cdhashAndTeam, 1},
        {"binary hash", binaryHash, 2},
        {"signing identifier", signingId, 3},
        {"team and certificate", teamAndCertificate, 4},
        {"empty team", makeTeamRule("", sshFolder, Decision::deny()), 4},
        {"empty certificate", certificate, 5},
        {"process pattern", makeProcessRule("/usr/bin/ssh", sshFolder, Decision::deny()), 6},
        {"global", makeRule(sshFolder, Decision::deny()), 6},
    };
    // Each case is compiled alone, so exactly one tier may hold one rule and every other tier must
    // be empty.
    for (const auto& c : cases) {
        const auto ruleSet = CompiledRuleSet::compile({c.rule});
        for (int tier = 1; tier <= CompiledRule::tierCount; ++tier) {
            EXPECT_EQ(ruleSet->tier(tier).size(), tier == c.tier ? 1u : 0u) << c.name << " tier " << tier;
        }
        // Only tiers 1 to 5 count as identity rules.
        EXPECT_EQ(ruleSet->hasIdentityRules(), c.tier < 6) << c.name;
    }
}

// The folder rules rank between the exact path and the home tree by score; among them the user's
// rule comes first, then the pack rule created one unit earlier, then the two full twins in the
// order they were pushed.
TEST(RuleCompilationTests, RulesRankByScoreThenUserSourceThenAgeThenPushOrder) {
    Rule broad = makeRule(PathPattern::glob("/home/u/**"), Decision::allow());
    Rule exact = makeRule(PathPattern::glob("/home/u/.ssh/id_rsa"), Decision::deny());
    Rule fromPack = makeRule(sshFolder, Decision::deny());
    fromPack.source = RuleSource::pack;
    Rule fromUser = makeRule(sshFolder, Decision::allow());
    Rule olderPack = fromPack;
    olderPack.id = UUID::random();
    olderPack.createdAt = Date::fromReference(-1);
    Rule samePackTwin = fromPack;
    samePackTwin.id = UUID::random();

    // The input order is scrambled so that only the ranking can produce the expected list.
    const auto ruleSet = CompiledRuleSet::compile({broad, fromPack, samePackTwin, exact, olderPack, fromUser});
    EXPECT_EQ(idsOf(ruleSet->tier(6)),
              (std::vector<UUID>{exact.id, fromUser.id, olderPack.id, fromPack.id, samePackTwin.id, broad.id}));
}

// Recomputes, for every bucket, which tier 6 rules it should list and compares with what the
// compiled set lists.
TEST(RuleCompilationTests, BucketsHoldTheRulesOfTheirOperationAndSignerClass) {
    Rule readOnly = makeRule(sshFolder, Decision::deny());
    readOnly.operation = FileOperation::read;
    Rule anyOperation = makeRule(sshFolder, Decision::deny());
    Rule appleSigned = makeRule(sshFolder, Decision::deny());
    appleSigned.signingCategory = SigningCategory::appleSigned;
    const auto ruleSet = CompiledRuleSet::compile({readOnly, anyOperation, appleSigned});
    const std::vector<CompiledRule>& tier = ruleSet->tier(6);

    for (std::size_t bucket = 0; bucket < CandidateRuleBucketKey::bucketCount; ++bucket) {
        const CandidateRuleBucketKey key = CandidateRuleBucketKey::at(bucket);
        // at() and index() must round-trip, or the buckets visited would not be the buckets
        // indexed.
        ASSERT_EQ(key.index(), bucket);
        std::vector<UUID> expected;
        for (const CompiledRule& compiled : tier) {
            const RuleFacts& rule = compiled.rule;
            const bool operationFits = rule.operation == FileOperation::any || rule.operation == key.operation;
            // A rule restricted to Apple-signed code is expected only in buckets whose signer type
            // is appleSystem or appStore.
            const bool signerFits = rule.signingCategory == SigningCategory::any ||
                                    key.signerType == SignerType::appleSystem || key.signerType == SignerType::appStore;
            if (operationFits && signerFits) expected.push_back(rule.id);
        }
        std::vector<UUID> listed;
        // Candidates are positions into the tier vector, so they are mapped back through it; their
        // order must follow the tier's ranking.
        for (const std::uint32_t position : ruleSet->candidates(6, key)) listed.push_back(tier[position].rule.id);
        EXPECT_EQ(listed, expected) << "bucket " << bucket;
    }
    // Tier 1 holds no rule here, so its candidate list is empty for a default key.
    EXPECT_TRUE(ruleSet->candidates(1, {}).empty());
}

// One plain rule sets no flag, a team rule sets only the identity flag, one signing category sets
// the category flag, and only the ad hoc and third-party pair also asks for the refined signer
// type.
TEST(RuleCompilationTests, FlagsSayWhatEvaluationsDependOn) {
    Rule adHoc = makeRule(sshFolder, Decision::deny());
    adHoc.signingCategory = SigningCategory::adHocSigned;
    Rule thirdParty = makeRule(sshFolder, Decision::deny());
    thirdParty.signingCategory = SigningCategory::thirdPartySigned;
    const struct {
        std::vector<Rule> rules;
        bool identity, signingCategory, refined;
    } cases[] = {
        {{}, false, false, false},
        {{makeRule(sshFolder, Decision::deny())}, false, false, false},
        {{makeTeamRule("TEAM1", sshFolder, Decision::allow())}, true, false, false},
        {{adHoc}, false, true, false},
        {{adHoc, thirdParty}, false, true, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto ruleSet = CompiledRuleSet::compile(cases[i].rules);
        EXPECT_EQ(ruleSet->hasIdentityRules(), cases[i].identity) << i;
        EXPECT_EQ(ruleSet->hasSigningCategoryRules(), cases[i].signingCategory) << i;
        EXPECT_EQ(ruleSet->needsRefinedSignerType(), cases[i].refined) << i;
    }
}

TEST(RuleCompilationTests, AProcessProfileIsGuardedByEveryHigherRankedRuleThatMayApply) {
    const std::string ssh = "/usr/bin/ssh";
    Rule catchAll = makeProcessRule(ssh, anyPath, Decision::allow());
    Rule denyKey = makeProcessRule(ssh, PathPattern::glob("/home/u/.ssh/id_rsa"), Decision::deny());
    Rule deferDeny = makeProcessRule(ssh, PathPattern::glob("*.pem"), Decision::deferred(ImmediateAction::deny));
    Rule allowConfig = makeProcessRule(ssh, PathPattern::glob("/home/u/.ssh/config"), Decision::allow());
    Rule otherTools = makeProcessRule("/usr/bin/*", PathPattern::glob("/etc/**"), Decision::deny());
    Rule otherProcess = makeProcessRule("/usr/bin/git", PathPattern::glob("/etc/**"), Decision::deny());
    // Outranks the catch-all (110 against 100); the second global rule does not.
    Rule global = makeRule(PathPattern::glob("/home/u/.ssh/known_hosts"), Decision::deny());
    global.operation = FileOperation::read;
    Rule lowGlobal = makeRule(sshFolder, Decision::deny());
    Rule adHocOnly = makeProcessRule(ssh, PathPattern::glob("/tmp/**"), Decision::deny());
    adHocOnly.signingCategory = SigningCategory::adHocSigned;

    const auto ruleSet =
        CompiledRuleSet::compile(
        {catchAll, denyKey, deferDeny, allowConfig, otherTools, otherProcess, global, lowGlobal, adHocOnly});
    const FastPathProfiles& fastPaths = ruleSet->fastPaths();
    EXPECT_EQ(fastPaths.signingCategoryRuleCount(), 1u);
    EXPECT_FALSE(fastPaths.globalFastPath());
    const ProcessFastPath* profile = fastPaths.processFastPath(ssh);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->catchAllDecision, Decision::allow());
    EXPECT_EQ(profile->catchAllSource, DecisionSource::rule(catchAll.id));
    // The higher-ranked global rule is counted here rather than listed among the path guards.
    EXPECT_EQ(profile->globalGuardCount, 1u);
    std::vector<UUID> guards = idsOf(profile->pathGuards);
    // Both lists are sorted by string form because only membership, not guard order, is under
    // test.
    std::sort(guards.begin(), guards.end(), [](const UUID& a, const UUID& b) { return a.uuidString() < b.uuidString(); });
    std::vector<UUID> expected{denyKey.id, deferDeny.id, allowConfig.id, otherTools.id, adHocOnly.id};
    std::sort(expected.begin(), expected.end(), [](const UUID& a, const UUID& b) { return a.uuidString() < b.uuidString(); });
    EXPECT_EQ(guards, expected);
    EXPECT_FALSE(profile->pathGuardsNeedProcessMatch);
    // The other process patterns have no catch-all.
    EXPECT_EQ(fastPaths.processFastPathCount(), 1u);
}

// None of these rules yields a profile: a deferred catch-all, which the later pack allow does not
// replace, a catch-all whose process pattern is an expression, and a catch-all limited to unsigned
// code.
TEST(RuleCompilationTests, SomeCatchAllsMakeNoProfile) {
    Rule deferred = makeProcessRule("/usr/bin/ssh", anyPath, Decision::deferred(ImmediateAction::allow));
    Rule laterAllow = makeProcessRule("/usr/bin/ssh", anyPath, Decision::allow());
    laterAllow.source = RuleSource::pack;
    // The expression "/a[b]" does not match the path "/a[b]" that its text names.
    Rule unmatchable = makeRule(anyPath, Decision::deny());
    unmatchable.processPattern = PathPattern::regex("/a[b]");
    Rule signerOnly = makeProcessRule("/usr/bin/git", anyPath, Decision::deny());
    signerOnly.signingCategory = SigningCategory::unsigned_;
    const auto ruleSet = CompiledRuleSet::compile({deferred, laterAllow, unmatchable, signerOnly});
    EXPECT_EQ(ruleSet->fastPaths().processFastPathCount(), 0u);
}

// Only catch-alls with no process pattern make a global profile.
TEST(RuleCompilationTests, TheGlobalProfileKeepsEveryHigherRankedRuleAsAGuard) {
    Rule denyAll = makeRule(anyPath, Decision::deny());
    denyAll.source = RuleSource::pack;
    Rule allowAll = makeRule(anyPath, Decision::allow());
    Rule allowDocuments = makeRule(PathPattern::glob("*.pdf"), Decision::allow());
    Rule gitSecrets = makeProcessRule("/usr/bin/git", sshFolder, Decision::allow());
    Rule team = makeTeamRule("TEAM1", sshFolder, Decision::allow());
    const auto ruleSet = CompiledRuleSet::compile({denyAll, allowAll, allowDocuments, gitSecrets, team});
    const std::optional<ProcessFastPath>& global = ruleSet->fastPaths().globalFastPath();
    ASSERT_TRUE(global);
    // The user's catch-all outranks the pack's.
    EXPECT_EQ(global->catchAllSource, DecisionSource::globalRule(allowAll.id));
    EXPECT_EQ(global->globalGuardCount, 1u);
    // The git rule is the only listed guard, and because it names a process the profile asks that
    // guards be matched against the process too.
    EXPECT_EQ(idsOf(global->pathGuards), std::vector<UUID>{gitSecrets.id});
    EXPECT_TRUE(global->pathGuardsNeedProcessMatch);

    // No global catch-all, no global profile.
    EXPECT_FALSE(CompiledRuleSet::compile({allowDocuments, gitSecrets})->fastPaths().globalFastPath());
}

// Two rules pushed under one identifier are both kept and each matches only through its own target
// pattern, so one access is denied and the other allowed.
TEST(RuleCompilationTests, RulesSharingAnIdentifierKeepTheirOwnPatterns) {
    Rule first = makeRule(sshFolder, Decision::deny());
    Rule second = makeRule(PathPattern::glob("*.pdf"), Decision::allow());
    second.id = first.id;
    const auto ruleSet = CompiledRuleSet::compile({first, second});
    EXPECT_EQ(ruleSet->scan(makeContext("/bin/cat", "/home/u/.ssh/id_rsa"))->action, Decision::deny());
    EXPECT_EQ(ruleSet->scan(makeContext("/bin/cat", "/home/u/a.pdf"))->action, Decision::allow());
}
