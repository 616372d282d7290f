/*
 * Tests how an explanation of a recorded activity event is built from the event and, optionally,
 * the effective-policy entry whose rule won. The message is newline-joined lines. The first three
 * come from the event: outcome and operation, then process, then target. With an entry, five rule
 * lines follow (compiled result, winning source, identity, target, operation), plus a pack-target
 * line when pack details exist. Without an entry, one line chosen by the recorded decision source
 * follows instead. Helpers fix every other input so each test varies one thing, and linesOf splits
 * the message so a single line can be checked by index.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/RuleFixtures.hpp"
#include "core/policy/EffectivePolicyExplainer.hpp"

namespace pellmark {
namespace {

using EffectivePolicyExplainer::explain;

// Process and target are fixed so tests vary only type, decision and source. The default source,
// categoryDefault, yields the fallback sentence when no entry is given. The id is random and the
// timestamp fixed; no expected string contains either.
ActivityEvent event(ESEventType type, Decision decision, DecisionSource source = DecisionSource::categoryDefault()) {
    return ActivityEvent{.id = UUID::random(),
                         .type = type,
                         .processPath = "/usr/bin/ssh",
                         .targetPath = "/home/me/.ssh/id_ed25519",
                         .timestamp = Date::fromReference(0),
                         .decision = decision,
                         .source = source};
}

// Source defaults to user and pack details to none, which is the plain "user" row of
// WinningRuleAndPackLines.
EffectivePolicyEntry entry(Rule rule, RuleSource source = RuleSource::user,
                           std::optional<EffectivePolicyPackMetadata> pack = std::nullopt) {
    return EffectivePolicyEntry{.rule = std::move(rule), .sourceMetadata = {.source = source, .pack = std::move(pack)}};
}

// Title and ID appear in the winning line as "Protection Pack 'SSH Keys' (ssh-keys)", and the
// target path gives the extra "Applied pack target" line. appliedPackID is random because no
// expected text uses it.
EffectivePolicyPackMetadata sshPack() {
    return EffectivePolicyPackMetadata{.appliedPackID = UUID::random(),
                                       .packID = "ssh-keys",
                                       .packTitle = "SSH Keys",
                                       .materializedTargetPath = "/home/me/.ssh"};
}

// Splits on every '\n' and keeps empty pieces, so a message with N newlines gives N+1 lines; for
// example "a\nb\n" gives "a", "b" and "". The final push takes whatever follows the last newline,
// or the whole message if it has none.
std::vector<std::string> linesOf(const EffectivePolicyExplanation& explanation) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = explanation.message.find('\n'); end != std::string::npos; end = explanation.message.find('\n', start)) {
        lines.push_back(explanation.message.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(explanation.message.substr(start));
    return lines;
}

// The recorded decision (deny, failOpen) and the rule's action (deferred allow) differ on purpose.
// The first line follows the event, while "Compiled policy result" follows the rule and shows a
// deferred action as Ask. The process pattern is set, yet the identity line shows only the team
// ID. The regex target is printed with a "regex:" prefix.
TEST(EffectivePolicyExplainerTests, WithTheWinningEntry) {
    Rule rule = testing::makeRule();
    rule.matchTeamId = "ABCDE12345";
    rule.processPattern = PathPattern::glob("/usr/bin/*");
    rule.targetPattern = PathPattern::regex("^/home/[^/]+/\\.ssh/");
    rule.operation = FileOperation::read;
    rule.action = Decision::deferred(ImmediateAction::allow);
    const EffectivePolicyExplanation explanation =
        explain(event(ESEventType::authOpen, Decision::deny(), DecisionSource::failOpen()), entry(rule));
    EXPECT_EQ(explanation.title, "Decision Explanation");
    EXPECT_EQ(explanation.message,
              "Recorded event: Blocked open access\n"
              "Process: /usr/bin/ssh\n"
              "Target: /home/me/.ssh/id_ed25519\n"
              "Compiled policy result: Ask\n"
              "Winning rule: User-authored rule\n"
              "Rule identity: Team ID = ABCDE12345\n"
              "Rule target: regex:^/home/[^/]+/\\.ssh/\n"
              "Rule operation: Read");
}

TEST(EffectivePolicyExplainerTests, RecordedEventLine) {
    const struct {
        ESEventType type;
        Decision decision;
        const char* line;
    } cases[] = {
        {ESEventType::authOpen, Decision::allow(), "Recorded event: Allowed open access"},
        {ESEventType::authExec, Decision::deny(), "Recorded event: Blocked execute access"},
        {ESEventType::notifyWrite, Decision::deferred(ImmediateAction::allow), "Recorded event: Pending write access"},
        {ESEventType::authUnlink, Decision::deferred(ImmediateAction::deny), "Recorded event: Pending delete access"},
        {ESEventType::authRename, Decision::allow(), "Recorded event: Allowed rename access"},
        {ESEventType::authSuspendDenied, Decision::deny(), "Recorded event: Blocked suspend blocked access"},
    };
    // Only the first line is checked; with no entry the message has four lines, ending in the
    // source sentence.
    for (const auto& c : cases) EXPECT_EQ(linesOf(explain(event(c.type, c.decision), std::nullopt))[0], c.line);
}

TEST(EffectivePolicyExplainerTests, WinningRuleAndPackLines) {
    const Rule rule = testing::makeRule();
    const struct {
        const char* name;
        EffectivePolicyEntry entry;
        const char* winning;
        std::optional<std::string> packTarget;
    } cases[] = {
        {"user", entry(rule), "Winning rule: User-authored rule", std::nullopt},
        {"pack", entry(rule, RuleSource::pack, sshPack()), "Winning rule: Protection Pack 'SSH Keys' (ssh-keys)",
         "Applied pack target: /home/me/.ssh"},
        {"pack without details", entry(rule, RuleSource::pack), "Winning rule: Pack-derived rule", std::nullopt},
        {"system", entry(rule, RuleSource::system), "Winning rule: System rule", std::nullopt},
        {"mdm", entry(rule, RuleSource::mdm), "Winning rule: MDM rule", std::nullopt},
        // Pack details add their line whatever the source.
        {"user with pack details", entry(rule, RuleSource::user, sshPack()), "Winning rule: User-authored rule",
         "Applied pack target: /home/me/.ssh"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = linesOf(explain(event(ESEventType::authOpen, Decision::allow()), c.entry));
        // The pack-target line is the ninth, at index 8, after the operation line; without pack
        // details there are eight lines, and the winning line is always at index 4.
        ASSERT_EQ(lines.size(), c.packTarget ? 9u : 8u) << c.name;
        EXPECT_EQ(lines[4], c.winning) << c.name;
        if (c.packTarget) {
            EXPECT_EQ(lines[8], *c.packTarget) << c.name;
        }
    }
}

TEST(EffectivePolicyExplainerTests, RuleLines) {
    // Applies one change to a fresh fixture rule, so each row states only how it differs from
    // makeRule.
    const auto with = [](auto change) {
        Rule rule = testing::makeRule();
        change(rule);
        return rule;
    };
    const struct {
        Rule rule;
        const char* action;
        const char* identity;
        const char* target;
        const char* operation;
    } cases[] = {
        {with([](Rule& r) { r.matchCdhash = Bytes{1}; r.matchTeamId = "ABCDE12345"; r.action = Decision::deny(); }),
         "Block", "CDHash", "~/.ssh/**", "Any"},
        {with([](Rule& r) { r.matchBinaryHash = Bytes{1}; r.matchCertificateHash = Bytes{2}; }), "Allow", "Binary Hash",
         "~/.ssh/**", "Any"},
        {with([](Rule& r) { r.signingIdMatch = SigningIdMatch::exact("org.debian.openssh-client.ssh"); r.operation = FileOperation::write; }),
         "Allow", "Signing ID = org.debian.openssh-client.ssh", "~/.ssh/**", "Write"},
        {with([](Rule& r) { r.signingIdMatch = SigningIdMatch::pattern("org.debian.*"); r.action = Decision::deferred(ImmediateAction::deny); }),
         "Ask", "Signing ID matches org.debian.*", "~/.ssh/**", "Any"},
        {with([](Rule& r) { r.matchCertificateHash = Bytes{2}; r.targetPattern = PathPattern::any(); }), "Allow",
         "Certificate Hash", "*", "Any"},
        {with([](Rule& r) { r.targetPattern = PathPattern::any(); }), "Allow", "Any process", "*", "Any"},
        {with([](Rule& r) { r.processPattern = PathPattern::glob("/usr/bin/*"); }), "Allow",
         "Process path matches /usr/bin/*", "~/.ssh/**", "Any"},
        {with([](Rule& r) { r.processPattern = PathPattern::regex("ssh$"); r.operation = FileOperation::read; }), "Allow",
         "Process path matches regex:ssh$", "~/.ssh/**", "Read"},
    };
    for (const auto& c : cases) {
        // Index 4, the winning line, is covered by WinningRuleAndPackLines; here every entry has
        // user source and no pack, hence exactly eight lines.
        const std::vector<std::string> lines = linesOf(explain(event(ESEventType::authOpen, Decision::allow()), entry(c.rule)));
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[3], std::string("Compiled policy result: ") + c.action);
        EXPECT_EQ(lines[5], std::string("Rule identity: ") + c.identity);
        EXPECT_EQ(lines[6], std::string("Rule target: ") + c.target);
        EXPECT_EQ(lines[7], std::string("Rule operation: ") + c.operation);
    }
}

// Without an entry, the fourth and last line comes from the event's source. A rule source and a
// global-rule source give the same "no longer present" sentence; each other source gives its own.
TEST(EffectivePolicyExplainerTests, WithoutAnEntryTheRecordedSourceSpeaks) {
    const UUID gone = UUID::random();
    const struct {
        DecisionSource source;
        const char* line;
    } cases[] = {
        {DecisionSource::rule(gone),
         "The recorded event references a rule that is no longer present in the current compiled policy."},
        {DecisionSource::globalRule(gone),
         "The recorded event references a rule that is no longer present in the current compiled policy."},
        {DecisionSource::categoryDefault(),
         "No compiled rule matched this activity row. The effective policy fell back to the default decision."},
        {DecisionSource::failOpen(), "No compiled rules were available, so the daemon fell back to fail-open behavior."},
        {DecisionSource::protectionPaused(),
         "Protection was paused when this activity was recorded, so access was allowed by pause mode."},
        {DecisionSource::tamperGuard(), "Pellmark's built-in tamper protection blocked this action."},
    };
    for (const auto& c : cases) {
        // authUnlink with a deny decision gives "Blocked delete access" on the first line, as in
        // RecordedEventLine.
        const EffectivePolicyExplanation explanation =
            explain(event(ESEventType::authUnlink, Decision::deny(), c.source), std::nullopt);
        EXPECT_EQ(explanation.message, "Recorded event: Blocked delete access\nProcess: /usr/bin/ssh\n"
                                       "Target: /home/me/.ssh/id_ed25519\n" + std::string(c.line));
    }
}

// The encoder writes title before message and escapes the newline as \n. Both keys are required,
// and a non-string message fails as a type mismatch rather than being converted.
TEST(EffectivePolicyExplainerTests, EncodedForm) {
    const EffectivePolicyExplanation explanation{.title = "Decision Explanation", .message = "a\nb"};
    EXPECT_EQ(json::encode(explanation), R"({"title":"Decision Explanation","message":"a\nb"})");
    pellmark::testing::expectRoundTrip(explanation);
    pellmark::testing::expectKeysRequired<EffectivePolicyExplanation>(R"({"title":"x","message":"y"})",
                                                                      {"title", "message"});
    EXPECT_EQ(pellmark::testing::decodingFailure<EffectivePolicyExplanation>(R"({"title":"x","message":1})").kind(),
              DecodingError::Kind::typeMismatch);
}

} // namespace
} // namespace pellmark
