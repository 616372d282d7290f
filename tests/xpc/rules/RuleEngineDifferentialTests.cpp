// The engine's three ways to an answer (fast path, decision cache, scan of
// the candidates its target index finds) against a plain reference written
// straight from the precedence rules: every rule, one after the other, no
// tiers lists, no buckets, no index, no cache. Random rule sets and
// accesses from fixed seeds: small sets drawn from small pools so that
// rules overlap, tie and repeat, and sets of 10,000 rules over numbered
// folders, names and extensions, so that the index has many keys and an
// access meets a few dozen rules of its own among thousands of others.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/policy/CompiledSigningIdPattern.hpp"
#include "core/policy/GlobMatcher.hpp"
#include "xpc/rules/ExtensionRuleCacheTestAccess.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// ---------------------------------------------------------------------------
// The reference.

int referenceTier(const Rule& rule) {
    if (rule.matchCdhash) return 1;
    if (rule.matchBinaryHash) return 2;
    if (rule.signingIdMatch) return 3;
    if (rule.matchTeamId) return 4;
    if (rule.matchCertificateHash) return 5;
    return 6;
}

// A rule with its patterns compiled once, so that the reference can walk
// 10,000 rules for every access; matching is still the plain pattern test.
struct ReferenceRule {
    explicit ReferenceRule(Rule from)
        : rule(std::move(from)),
          process(GlobMatcher::compilePathPattern(rule.processPattern)),
          target(GlobMatcher::compilePathPattern(rule.targetPattern)) {
        if (rule.signingIdMatch && rule.signingIdMatch->kind() == SigningIdMatch::Kind::pattern) {
            signingId = CompiledSigningIdPattern::compile(rule.signingIdMatch->value());
        }
    }

    Rule rule;
    GlobMatcher::CompiledPattern process;
    GlobMatcher::CompiledPattern target;
    std::optional<CompiledSigningIdPattern> signingId;
};

bool patternMatches(const PathPattern& pattern, const GlobMatcher::CompiledPattern& compiled, const std::string& path) {
    return pattern.isAny() || GlobMatcher::matchesCompiled(compiled, path);
}

bool identityApplies(const ReferenceRule& reference, const EvaluationContext& context) {
    const Rule& rule = reference.rule;
    switch (referenceTier(rule)) {
    case 1: return context.cdhash == rule.matchCdhash;
    case 2: return context.binaryHash == rule.matchBinaryHash;
    case 3:
        if (rule.signingIdMatch->kind() == SigningIdMatch::Kind::exact) {
            return context.signingId == rule.signingIdMatch->value();
        } else {
            const auto& pattern = reference.signingId;
            return pattern && context.signingId && !context.signingId->empty() && pattern->matches(*context.signingId);
        }
    case 4: return context.teamId == rule.matchTeamId;
    case 5: return context.certHash == rule.matchCertificateHash;
    default: return patternMatches(rule.processPattern, reference.process, context.processPath);
    }
}

bool applies(const ReferenceRule& reference, const EvaluationContext& context) {
    const Rule& rule = reference.rule;
    return (rule.operation == FileOperation::any || rule.operation == context.operation) &&
           matches(rule.signingCategory, context.signerType) && identityApplies(reference, context) &&
           patternMatches(rule.targetPattern, reference.target, context.targetPath);
}

// A lower tier always wins; inside a tier the precedence of rules; on a
// full tie the rule pushed first.
bool precedes(const Rule& rule, const Rule& than) {
    if (referenceTier(rule) != referenceTier(than)) return referenceTier(rule) < referenceTier(than);
    return Rule::hasHigherPriority(rule, than);
}

EvaluationResult referenceEvaluate(const std::vector<ReferenceRule>& rules, const EvaluationContext& context,
                                   const DefaultHandlings& handlings, bool paused) {
    if (paused) return pausedResult;
    const Rule* winner = nullptr;
    for (const ReferenceRule& reference : rules) {
        if (applies(reference, context) && (!winner || precedes(reference.rule, *winner))) winner = &reference.rule;
    }
    if (winner) return ruleResult(*winner);
    DefaultHandling handling = handlings.defaultHandling;
    if (context.signerType) {
        const bool untrusted = *context.signerType == SignerType::adHoc || *context.signerType == SignerType::unsigned_;
        handling = untrusted ? handlings.untrustedDefaultHandling : handlings.signedDefaultHandling;
    }
    return defaultResult(decision(handling));
}

// Whether every process is allowed `targetPath` by every operation: no
// pause, every handling allows, and every rule whose target matches allows
// without an alert.
bool referenceAllowsEveryProcess(const std::vector<ReferenceRule>& rules, const std::string& targetPath,
                                 const DefaultHandlings& handlings, bool paused) {
    if (paused) return false;
    for (const DefaultHandling handling :
         {handlings.defaultHandling, handlings.signedDefaultHandling, handlings.untrustedDefaultHandling}) {
        if (handling != DefaultHandling::allow) return false;
    }
    for (const ReferenceRule& reference : rules) {
        const Rule& rule = reference.rule;
        if (!patternMatches(rule.targetPattern, reference.target, targetPath)) continue;
        if (rule.action != Decision::allow() || rule.alertMode != RuleAlertMode::none) return false;
    }
    return true;
}

// What the authorisation handler puts into a context: identity facts only
// when the rule set has identity rules, the signer class only when it has
// signing-category rules.
EvaluationContext handlerContext(const EvaluationContext& full, ExtensionRuleCache& cache) {
    EvaluationContext context = makeContext(full.processPath, full.targetPath, full.operation);
    if (cache.hasIdentityRules()) {
        context.cdhash = full.cdhash;
        context.binaryHash = full.binaryHash;
        context.signingId = full.signingId;
        context.teamId = full.teamId;
        context.certHash = full.certHash;
    }
    if (cache.hasSigningCategoryRules()) context.signerType = full.signerType;
    return context;
}

// ---------------------------------------------------------------------------
// Random rule sets and accesses.

// Some paths differ from others, or from a pattern, only in letter case:
// Linux names are case-sensitive, and so are all three ways.
const std::vector<std::string> processPaths = {"/usr/bin/ssh", "/usr/bin/git", "/opt/tool/bin/run", "/home/u/a.out",
                                               "/usr/bin/SSH"};
const std::vector<std::string> targetPaths = {"/home/u/.ssh/id_rsa", "/home/u/.ssh/config", "/home/u/.aws/credentials",
                                              "/etc/passwd",         "/home/u/doc.pem",     "/tmp/x",
                                              "/home/u/.SSH/id_rsa", "/home/u/DOC.PEM",     "/home/u/.ssh/ID_RSA"};
const std::vector<PathPattern> processPatterns = {
    PathPattern::glob("/usr/bin/ssh"), PathPattern::glob("/usr/bin/git"), PathPattern::glob("/usr/bin/*"),
    PathPattern::regex("ssh$"),        PathPattern::glob("/opt/tool/**"), PathPattern::glob("/home/u/a.out")};
const std::vector<PathPattern> targetPatterns = {
    PathPattern::any(),           PathPattern::glob("/home/u/.ssh/**"), PathPattern::glob("/home/u/.ssh/id_rsa"),
    PathPattern::glob("*.pem"),   PathPattern::glob("/home/u/*"),       PathPattern::regex("\\.aws/"),
    PathPattern::glob("**/config"), PathPattern::glob("/etc/passwd"),  PathPattern::glob("/tmp/*"),
    PathPattern::glob("/home/?/.ssh/*"), PathPattern::glob("*.PEM")};
const std::vector<Bytes> hashes = {Bytes(20, 1), Bytes(20, 2)};
const std::vector<std::string> teams = {"TEAM1", "TEAM2", ""};
const std::vector<std::string> signingIds = {"org.debian.openssh-client.ssh", "com.example.tool", ""};
const std::vector<Decision> decisions = {Decision::allow(), Decision::deny(), Decision::deferred(ImmediateAction::allow),
                                         Decision::deferred(ImmediateAction::deny)};
const std::vector<FileOperation> operations = {FileOperation::any, FileOperation::read, FileOperation::write};
const std::vector<SigningCategory> categories = {
    SigningCategory::appleAnchored, SigningCategory::appleSigned, SigningCategory::appleSystem,
    SigningCategory::thirdPartySigned, SigningCategory::adHocSigned, SigningCategory::unsigned_,
    SigningCategory::untrusted};
const std::vector<SignerType> signerTypes = {SignerType::appleSystem, SignerType::appStore, SignerType::developerID,
                                             SignerType::adHoc, SignerType::unsigned_};
const std::vector<DefaultHandling> handlingChoices = {DefaultHandling::allow, DefaultHandling::pendingAllow,
                                                      DefaultHandling::pendingBlock, DefaultHandling::block};

class Draw {
public:
    explicit Draw(std::uint32_t seed) : engine_(seed) {}

    bool chance(double probability) { return std::bernoulli_distribution(probability)(engine_); }
    template <class T>
    const T& pick(const std::vector<T>& values) {
        return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(engine_)];
    }
    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }

private:
    std::mt19937 engine_;
};

// How often rules carry an identity or a signing category, and how often
// a rule is a catch-all of a process, varies per seed.
struct Mix {
    double identity;
    double category;
    double catchAll;
};

// What a seed draws its rules' targets and its accesses' paths from, and
// how many rules and accesses it draws. Among thousands of rules a single
// catch-all would answer nearly every access, so large sets have none.
struct Workload {
    std::function<PathPattern(Draw&)> targetPattern;
    std::function<std::string(Draw&)> targetPath;
    int fewestRules;
    int mostRules;
    int accesses;
    bool catchAlls;
};

const Workload smallPools{
    [](Draw& draw) { return draw.pick(targetPatterns); },
    [](Draw& draw) { return draw.pick(targetPaths); },
    0,
    30,
    300,
    true,
};

// Numbered folders, names and extensions in every shape of target the
// index files differently: directory trees and levels, exact paths,
// extensions, last components, heads and tails, globs with several
// wildcards, plain and other expressions. Few extensions and names, many
// folders, so an access shares its folder with a few dozen rules and its
// name or extension with a few hundred.
constexpr int numberedFolders = 400;

const Workload numberedPaths{
    [](Draw& draw) {
        const std::string k = std::to_string(draw.number(0, numberedFolders - 1));
        const std::string j = std::to_string(draw.number(0, 19));
        const std::string m = std::to_string(draw.number(0, 9));
        switch (draw.number(0, 11)) {
        case 0: return PathPattern::glob("/home/u/p" + k + "/**");
        case 1: return PathPattern::glob("/home/u/p" + k + "/*");
        case 2: return PathPattern::glob("/home/u/p" + k + "/f" + j + ".e" + m);
        case 3: return PathPattern::glob("*.e" + m);
        case 4: return PathPattern::glob("**/f" + j + ".e" + m);
        case 5: return PathPattern::glob("/home/u/p" + k + "/*.e" + m);
        case 6: return PathPattern::glob("/home/?/p" + k + "/*");
        case 7: return PathPattern::regex("p" + k + "/f" + j + "\\.e" + m + "$");
        case 8: return PathPattern::regex("p" + k + "/.*\\.e" + m);
        case 9: return PathPattern::glob("/home/u/p" + k + "/**/f" + j + "*");
        case 10: return PathPattern::glob("/home/*/p" + k + "/sub/*");
        default: {
            const PathPattern& pattern = draw.pick(targetPatterns);
            return pattern.isAny() ? PathPattern::glob("/tmp/*") : pattern;
        }
        }
    },
    [](Draw& draw) {
        const std::string k = std::to_string(draw.number(0, numberedFolders - 1));
        const std::string j = std::to_string(draw.number(0, 19));
        const std::string m = std::to_string(draw.number(0, 9));
        switch (draw.number(0, 4)) {
        case 0: return "/home/u/p" + k + "/f" + j + ".e" + m;
        case 1: return "/home/u/p" + k + "/sub/f" + j + ".e" + m;
        case 2: return "/home/v/p" + k + "/f" + j + ".e" + m;
        case 3: return "/home/u/p" + k + "/f" + j;
        default: return draw.pick(targetPaths);
        }
    },
    10000,
    10000,
    150,
    false,
};

Rule randomRule(Draw& draw, const Mix& mix, const Workload& workload, const std::vector<Rule>& earlier) {
    Rule rule = makeRule(draw.chance(workload.catchAlls ? mix.catchAll : 0) ? PathPattern::any() : workload.targetPattern(draw),
                         draw.pick(decisions));
    if (draw.chance(mix.identity)) {
        switch (draw.number(1, 6)) {
        case 1: rule.matchCdhash = draw.pick(hashes); break;
        case 2: rule.matchBinaryHash = draw.pick(hashes); break;
        case 3:
            rule.signingIdMatch = draw.chance(0.5) ? SigningIdMatch::exact(draw.pick(signingIds))
                                                   : SigningIdMatch::pattern(draw.chance(0.5) ? "*.ssh" : "com.*");
            break;
        case 4: rule.matchTeamId = draw.pick(teams); break;
        case 5: rule.matchCertificateHash = draw.pick(hashes); break;
        default:
            // Several identity fields: only the first counts.
            rule.matchTeamId = draw.pick(teams);
            rule.matchCertificateHash = draw.pick(hashes);
            break;
        }
    }
    if (draw.chance(0.6)) rule.processPattern = draw.pick(processPatterns);
    rule.operation = draw.pick(operations);
    if (draw.chance(mix.category)) rule.signingCategory = draw.pick(categories);
    rule.source = draw.chance(0.7) ? RuleSource::user : RuleSource::pack;
    // Few creation dates, so that full ties happen and push order decides.
    rule.createdAt = Date::fromReference(draw.number(0, 2));
    // Now and then an identifier pushed twice.
    if (!earlier.empty() && draw.chance(0.05)) rule.id = draw.pick(earlier).id;
    return rule;
}

EvaluationContext randomAccess(Draw& draw, const Workload& workload) {
    EvaluationContext context = makeContext(draw.pick(processPaths), workload.targetPath(draw),
                                            draw.chance(0.5) ? FileOperation::read : FileOperation::write);
    if (draw.chance(0.05)) context.operation = FileOperation::any;
    if (draw.chance(0.6)) context.cdhash = draw.pick(hashes);
    if (draw.chance(0.3)) context.binaryHash = draw.pick(hashes);
    if (draw.chance(0.6)) context.signingId = draw.pick(signingIds);
    if (draw.chance(0.6)) context.teamId = draw.pick(teams);
    if (draw.chance(0.3)) context.certHash = draw.pick(hashes);
    if (draw.chance(0.8)) context.signerType = draw.pick(signerTypes);
    return context;
}

DefaultHandlings randomHandlings(Draw& draw) {
    return {draw.pick(handlingChoices), draw.pick(handlingChoices), draw.pick(handlingChoices)};
}

struct Tally {
    int fastPathAnswers = 0;
    int quickCacheAnswers = 0;
    int evaluations = 0;
    // Of the full evaluations, those a rule answered.
    int ruleAnswers = 0;
    // Accesses whose file every process was allowed.
    int everyProcessAllowed = 0;
};

void runSeed(std::uint32_t seed, const Workload& workload, Tally& tally) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Draw draw(seed);
    const Mix mixes[] = {{0, 0, 0.3}, {0.3, 0, 0.2}, {0, 0.3, 0.2}, {0.25, 0.25, 0.25}};
    const Mix& mix = mixes[seed % std::size(mixes)];

    std::vector<Rule> rules;
    const int ruleCount = draw.number(workload.fewestRules, workload.mostRules);
    for (int i = 0; i < ruleCount; ++i) {
        rules.push_back(randomRule(draw, mix, workload, rules));
        // Now and then an alerting rule, without drawing: the sets stay those
        // the seeds always gave.
        if (i % 7 == 3) rules.back().alertMode = RuleAlertMode::notify;
    }
    const std::vector<ReferenceRule> reference(rules.begin(), rules.end());
    DefaultHandlings handlings = randomHandlings(draw);
    bool paused = false;

    ExtensionRuleCache cache;
    cache.setDefaultHandling(handlings.defaultHandling, handlings.signedDefaultHandling,
                             handlings.untrustedDefaultHandling);
    pushRules(cache, rules, 1 + seed % 3);
    const std::shared_ptr<const CompiledRuleSet> ruleSet = ExtensionRuleCacheTestAccess::ruleSet(cache);
    ASSERT_TRUE(ruleSet);

    for (int step = 0; step < workload.accesses; ++step) {
        // Now and then the settings change under the cached answers.
        if (draw.chance(0.02)) {
            handlings = randomHandlings(draw);
            cache.didReceiveDefaultHandling(handlings.defaultHandling, handlings.signedDefaultHandling,
                                            handlings.untrustedDefaultHandling);
        }
        if (draw.chance(0.01)) cache.setProtectionPaused(paused = !paused);

        const EvaluationContext full = randomAccess(draw, workload);
        SCOPED_TRACE("step " + std::to_string(step) + ": " + full.processPath + " " + full.targetPath);

        // The fast path answers for the process whatever its identity.
        if (const auto fast = ruleSet->fastPaths().answer(full.processPath, full.targetPath, full.operation)) {
            ++tally.fastPathAnswers;
            EXPECT_EQ(*fast, referenceEvaluate(reference, full, handlings, false));
        }

        // The handler's way: the quick answer, else a full evaluation of
        // what the handler knows.
        const EvaluationContext context = handlerContext(full, cache);
        const EvaluationResult expected = referenceEvaluate(reference, context, handlings, paused);
        if (const auto quick = cache.checkCache(context.processPath, context.targetPath, context.operation)) {
            if (quick->source.kind() != DecisionSource::Kind::protectionPaused &&
                !ruleSet->fastPaths().answer(context.processPath, context.targetPath, context.operation)) {
                ++tally.quickCacheAnswers;
            }
            EXPECT_EQ(*quick, expected);
        } else {
            ++tally.evaluations;
            if (expected.source.ruleId()) ++tally.ruleAnswers;
            EXPECT_EQ(cache.evaluate(context), expected);
        }
        // Whether the kernel may stop asking about the file, for anyone.
        const bool everyProcess = cache.pin().allowsEveryProcess(full.targetPath);
        EXPECT_EQ(everyProcess, referenceAllowsEveryProcess(reference, full.targetPath, handlings, paused));
        if (everyProcess) {
            ++tally.everyProcessAllowed;
            EXPECT_EQ(expected.decision, Decision::allow());
        }
        // A caller that fills in more than the handler would.
        EXPECT_EQ(cache.evaluate(full), referenceEvaluate(reference, full, handlings, paused));
    }
}

// Seeds 1 to `lastSeed`, up to the first that fails.
Tally runSeeds(std::uint32_t lastSeed, const Workload& workload) {
    Tally tally;
    for (std::uint32_t seed = 1; seed <= lastSeed; ++seed) {
        runSeed(seed, workload, tally);
        if (::testing::Test::HasFailure()) break;
    }
    return tally;
}

} // namespace

TEST(RuleEngineDifferentialTests, FastPathDecisionCacheAndScanAgreeWithTheReference) {
    const Tally tally = runSeeds(240, smallPools);
    // Each way to an answer was taken, or the comparison proves nothing.
    EXPECT_GT(tally.fastPathAnswers, 0);
    EXPECT_GT(tally.quickCacheAnswers, 0);
    EXPECT_GT(tally.evaluations, 0);
    EXPECT_GT(tally.everyProcessAllowed, 0);
}

TEST(RuleEngineDifferentialTests, TenThousandRulesAgreeWithTheReference) {
    // One seed per mix of identities, signing categories and catch-alls.
    const Tally tally = runSeeds(4, numberedPaths);
    // Rules answered some evaluations and the defaults others, or the
    // comparison proves little.
    EXPECT_GT(tally.ruleAnswers, 0);
    EXPECT_GT(tally.evaluations - tally.ruleAnswers, 0);
}
