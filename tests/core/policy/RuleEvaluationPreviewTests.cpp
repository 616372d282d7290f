/*
 * Checks RuleEvaluationPreview, which decides what a target path and file operation would get
 * under the existing rules and what a candidate rule would change. evaluate returns a
 * RuleEvaluationResult holding the current and the new decision, the winning existing rule, and
 * whether the candidate matches and wins. ruleMatches tests a single rule against a path and
 * operation, and optionally against a ProcessIdentity. The tests cover operation and pattern
 * matching, precedence (specificity, source, creation date, then list order), deferred decisions,
 * and how process constraints are judged.
 */
#include <gtest/gtest.h>

#include "foundation/coding/JsonCoding.hpp"
#include "core/model/RuleFixtures.hpp"
#include "core/policy/RuleEvaluationPreview.hpp"

namespace pellmark {

// Defined in the library namespace so that gtest finds it by argument-dependent lookup and prints
// a failing Rule as JSON rather than as raw bytes.
void PrintTo(const Rule& rule, std::ostream* out) { *out << json::encode(rule); }

namespace {

namespace Preview = RuleEvaluationPreview;

const std::string target = "/home/me/.ssh/id_ed25519";

// A global rule over the target, user-made, created at `created`.
Rule ruleFor(std::string targetGlob, Decision action, double created = 1000, FileOperation operation = FileOperation::any) {
    Rule rule = testing::makeRule();
    // Every rule from this helper gets a fresh random id. This matters because a candidate that
    // shares the winner's id counts as winning.
    rule.id = UUID::random();
    rule.targetPattern = PathPattern::glob(std::move(targetGlob));
    rule.action = action;
    rule.operation = operation;
    // The default of 1000 lets the tie test below make a rule earlier by giving it 999.
    rule.createdAt = Date::fromReference(created);
    return rule;
}

TEST(RuleEvaluationPreviewTests, NothingToDecideAllows) {
    // With no rules and no candidate the result equals a default-constructed one, and nothing
    // changes.
    const RuleEvaluationResult result = Preview::evaluate(target, FileOperation::read, {}, std::nullopt);
    EXPECT_EQ(result, RuleEvaluationResult{});
    EXPECT_FALSE(result.outcomeChanged());
}

TEST(RuleEvaluationPreviewTests, NewRuleAloneDecides) {
    const Rule deny = ruleFor("/home/*/.ssh/**", Decision::deny());
    // With no existing rules the current decision is allow, so the lone deny candidate both wins
    // and changes the outcome.
    const RuleEvaluationResult result = Preview::evaluate(target, FileOperation::read, {}, deny);
    EXPECT_EQ(result, (RuleEvaluationResult{.currentDecision = Decision::allow(), .newDecision = Decision::deny(),
                                            .newRuleWillMatch = true, .newRuleWillWin = true}));
    EXPECT_TRUE(result.outcomeChanged());
}

TEST(RuleEvaluationPreviewTests, OperationsOfRuleAndRequest) {
    // A read rule applies only to read requests. An any rule applies to every request. A request
    // for any is matched only by an any rule, not by a read rule.
    const struct {
        FileOperation rule;
        FileOperation request;
        bool applies;
    } cases[] = {
        {FileOperation::read, FileOperation::write, false}, {FileOperation::read, FileOperation::read, true},
        {FileOperation::any, FileOperation::write, true},   {FileOperation::any, FileOperation::any, true},
        {FileOperation::read, FileOperation::any, false},
    };
    for (const auto& c : cases) {
        const Rule rule = ruleFor("/home/*/.ssh/**", Decision::deny(), 1000, c.rule);
        EXPECT_EQ(Preview::ruleMatches(rule, target, c.request), c.applies) << rawValue(c.rule) << " " << rawValue(c.request);
        EXPECT_EQ(Preview::evaluate(target, c.request, {}, rule).newRuleWillMatch, c.applies);
    }
}

// The any pattern, an empty glob and an empty regex all match. A regex is searched anywhere in the
// path, so "\\.ssh/id_" matches while "^\\.ssh" fails because the path starts with "/home". An
// invalid regex counts as no match instead of raising an error, and a glob of the parent directory
// does not match a file inside it.
TEST(RuleEvaluationPreviewTests, TargetPatterns) {
    const struct {
        PathPattern pattern;
        bool applies;
    } cases[] = {
        {PathPattern::any(), true},
        {PathPattern::glob(""), true},
        {PathPattern::regex(""), true},
        {PathPattern::glob("/home/*/.ssh/id_*"), true},
        // Case-sensitive, and the path is not normalised.
        {PathPattern::glob("/HOME/*/.ssh/id_*"), false},
        {PathPattern::glob(target), true},
        {PathPattern::glob("/home/me/.ssh"), false},
        {PathPattern::regex("\\.ssh/id_"), true},
        {PathPattern::regex("^\\.ssh"), false},
        {PathPattern::regex("(unclosed"), false},
    };
    for (const auto& c : cases) {
        Rule rule = testing::makeRule();
        rule.targetPattern = c.pattern;
        EXPECT_EQ(Preview::ruleMatches(rule, target, FileOperation::read), c.applies) << c.pattern.stringValue();
    }
    // Backtracks without end on this path: the time limit ends it as no match.
    Rule slow = testing::makeRule();
    slow.targetPattern = PathPattern::regex("^(a|a)*b$");
    // Sixty-four 'a' characters with no 'b' cannot match, and this call must still return false.
    EXPECT_FALSE(Preview::ruleMatches(slow, std::string(64, 'a'), FileOperation::read));
}

TEST(RuleEvaluationPreviewTests, MoreSpecificExistingRuleKeepsWinning) {
    const Rule specific = ruleFor(target, Decision::deny());
    const Rule broad = ruleFor("/home/**", Decision::allow());
    const RuleEvaluationResult result = Preview::evaluate(target, FileOperation::read, {specific}, broad);
    EXPECT_EQ(result, (RuleEvaluationResult{.currentDecision = Decision::deny(), .newDecision = Decision::deny(),
                                            .matchingRule = specific, .newRuleWillMatch = true,
                                            .newRuleWillWin = false}));
}

TEST(RuleEvaluationPreviewTests, MatchingRuleStaysTheExistingWinnerWhenTheNewRuleWins) {
    const Rule broad = ruleFor("/home/**", Decision::allow());
    const Rule other = ruleFor("/etc/**", Decision::deny());
    const Rule specific = ruleFor(target, Decision::deferred(ImmediateAction::deny));
    const RuleEvaluationResult result = Preview::evaluate(target, FileOperation::read, {other, broad}, specific);
    EXPECT_EQ(result.matchingRule, broad);
    EXPECT_EQ(result.currentDecision, Decision::allow());
    EXPECT_EQ(result.newDecision, Decision::deferred(ImmediateAction::deny));
    EXPECT_TRUE(result.newRuleWillWin);
}

TEST(RuleEvaluationPreviewTests, CompleteTiesGoToTheEarlierRule) {
    const Rule existing = ruleFor("/home/*/.ssh/**", Decision::allow());
    // The copy has the same pattern, operation, source and creation time, so only position can
    // decide. The existing rule comes first, so the candidate loses and newDecision stays allow.
    Rule tie = existing;
    tie.id = UUID::random();
    tie.action = Decision::deny();
    const RuleEvaluationResult lost = Preview::evaluate(target, FileOperation::read, {existing}, tie);
    EXPECT_TRUE(lost.newRuleWillMatch);
    EXPECT_FALSE(lost.newRuleWillWin);
    EXPECT_EQ(lost.newDecision, Decision::allow());
    // Among existing rules the given order breaks the tie.
    EXPECT_EQ(Preview::evaluate(target, FileOperation::read, {tie, existing}, std::nullopt).matchingRule, tie);

    // Precedence before order: an earlier creation date wins even when last.
    tie.createdAt = Date::fromReference(999);
    EXPECT_TRUE(Preview::evaluate(target, FileOperation::read, {existing}, tie).newRuleWillWin);

    // A user rule beats an equally specific one of another source.
    Rule system = existing;
    system.id = UUID::random();
    system.source = RuleSource::system;
    // Created at 1, the system rule is far earlier, yet the user rule still wins, so source ranks
    // before creation date.
    system.createdAt = Date::fromReference(1);
    EXPECT_EQ(Preview::evaluate(target, FileOperation::read, {system, existing}, std::nullopt).matchingRule, existing);
}

TEST(RuleEvaluationPreviewTests, NewRuleWithTheWinnersIdCountsAsWinning) {
    const Rule existing = ruleFor("/home/*/.ssh/**", Decision::allow());
    Rule sameId = existing;
    sameId.action = Decision::deny();
    // A candidate that keeps the existing winner's id counts as winning, but newDecision keeps the
    // existing rule's allow rather than the candidate's deny.
    const RuleEvaluationResult result = Preview::evaluate(target, FileOperation::read, {existing}, sameId);
    EXPECT_TRUE(result.newRuleWillWin);
    EXPECT_EQ(result.newDecision, Decision::allow());
}

TEST(RuleEvaluationPreviewTests, DeferredDecisionsDifferByImmediateAction) {
    // Two deferred decisions that differ only in their immediate action count as a changed
    // outcome.
    const RuleEvaluationResult result{.currentDecision = Decision::deferred(ImmediateAction::allow),
                                      .newDecision = Decision::deferred(ImmediateAction::deny)};
    EXPECT_TRUE(result.outcomeChanged());
}

TEST(RuleEvaluationPreviewTests, ProcessConstraintsOnlyCountWithAnIdentity) {
    Rule hashed = ruleFor("/home/**", Decision::deny());
    hashed.matchCdhash = Bytes{1, 2, 3};
    // Without an identity, the overloads ignore process constraints. With an empty
    // ProcessIdentity, the cdhash constraint has nothing to match and the rule fails.
    EXPECT_TRUE(Preview::ruleMatches(hashed, target, FileOperation::read));
    EXPECT_FALSE(Preview::ruleMatches(hashed, ProcessIdentity{}, target, FileOperation::read));
    EXPECT_TRUE(Preview::evaluate(target, FileOperation::read, {}, hashed).newRuleWillMatch);
    EXPECT_FALSE(Preview::evaluate(ProcessIdentity{}, target, FileOperation::read, {}, hashed).newRuleWillMatch);
}

TEST(RuleEvaluationPreviewTests, IdentityIsJudgedByTheFirstConstraintOnly) {
    const ProcessIdentity ssh{.cdhash = Bytes{0xCD},
                              .binaryHash = Bytes{0xB1},
                              .signingId = "org.debian.openssh-client.ssh",
                              .teamId = "",
                              .certificateHash = Bytes{0xCE},
                              .processPath = "/usr/bin/ssh",
                              .signerType = SignerType::appleSystem};
    const auto with = [](auto change) {
        Rule rule = testing::makeRule();
        rule.targetPattern = PathPattern::glob("/home/**");
        change(rule);
        return rule;
    };
    const struct {
        const char* name;
        Rule rule;
        bool applies;
    } cases[] = {
        {"cdhash", with([](Rule& r) { r.matchCdhash = Bytes{0xCD}; }), true},
        {"other cdhash, matching team", with([](Rule& r) { r.matchCdhash = Bytes{0x00}; r.matchTeamId = ""; }), false},
        {"binary hash", with([](Rule& r) { r.matchBinaryHash = Bytes{0xB1}; }), true},
        {"exact signing id", with([](Rule& r) { r.signingIdMatch = SigningIdMatch::exact("org.debian.openssh-client.ssh"); }), true},
        {"exact signing id in other case",
         with([](Rule& r) { r.signingIdMatch = SigningIdMatch::exact("org.debian.openssh-client.SSH"); }), false},
        {"signing id prefix", with([](Rule& r) { r.signingIdMatch = SigningIdMatch::pattern("org.debian.openssh-client.*"); }), true},
        {"signing id suffix", with([](Rule& r) { r.signingIdMatch = SigningIdMatch::pattern("*.ssh"); }), true},
        {"signing id pattern that does not compile", with([](Rule& r) { r.signingIdMatch = SigningIdMatch::pattern("org.*.ssh"); }), false},
        {"signing id decides over a team",
         with([](Rule& r) { r.signingIdMatch = SigningIdMatch::exact("com.example.other"); r.matchTeamId = ""; }), false},
        {"empty team counts as present", with([](Rule& r) { r.matchTeamId = ""; }), true},
        {"other team", with([](Rule& r) { r.matchTeamId = "ABCDE12345"; }), false},
        {"certificate hash", with([](Rule& r) { r.matchCertificateHash = Bytes{0xCE}; }), true},
        {"process glob", with([](Rule& r) { r.processPattern = PathPattern::glob("/usr/bin/*"); }), true},
        {"process regex", with([](Rule& r) { r.processPattern = PathPattern::regex("/ssh$"); }), true},
        {"other process", with([](Rule& r) { r.processPattern = PathPattern::glob("/usr/bin/scp"); }), false},
        {"signing category admits", with([](Rule& r) { r.signingCategory = SigningCategory::appleSigned; }), true},
        {"signing category refuses", with([](Rule& r) { r.signingCategory = SigningCategory::untrusted; }), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Preview::ruleMatches(c.rule, ssh, target, FileOperation::read), c.applies) << c.name;
    }
}

TEST(RuleEvaluationPreviewTests, SparseIdentities) {
    // Each identity below leaves out one part, to show how a missing value counts.
    Rule byPath = ruleFor("/home/**", Decision::deny());
    byPath.processPattern = PathPattern::glob("/usr/bin/*");
    const Rule anyProcess = ruleFor("/home/**", Decision::deny());
    Rule categorised = anyProcess;
    categorised.signingCategory = SigningCategory::unsigned_;

    const ProcessIdentity noPath{.signerType = SignerType::unsigned_};
    // With no process path, a process glob cannot match, but a rule admitting any process does,
    // and the unsigned category matches the unsigned signer.
    EXPECT_FALSE(Preview::ruleMatches(byPath, noPath, target, FileOperation::read));
    EXPECT_TRUE(Preview::ruleMatches(anyProcess, noPath, target, FileOperation::read));
    EXPECT_TRUE(Preview::ruleMatches(categorised, noPath, target, FileOperation::read));

    const ProcessIdentity noSigner{.processPath = "/usr/bin/ssh"};
    // With no signer type, the process glob still matches on the path, but any category constraint
    // fails.
    EXPECT_TRUE(Preview::ruleMatches(byPath, noSigner, target, FileOperation::read));
    EXPECT_FALSE(Preview::ruleMatches(categorised, noSigner, target, FileOperation::read));
}

} // namespace
} // namespace pellmark
