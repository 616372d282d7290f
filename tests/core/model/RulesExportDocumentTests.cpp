/*
 * Checks how rules pass to and from the portable export form. ExportableRule::fromRule and toRule
 * convert one rule, and RulesExportDocument::fromRules builds a versioned, timestamped document
 * that the json encode and decode helpers carry as text. A rule read back keeps its matching
 * meaning but gets a new id, user source, no alert mode and fresh timestamps. Exporting throws
 * RulesExportError for any rule whose process identity the form can't hold exactly. Decoding fails
 * the whole document when any one rule in it is malformed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/CodingTestSupport.hpp"
#include "core/model/RuleFixtures.hpp"
#include "core/model/RulesExportDocument.hpp"
#include "core/model/RulesExportError.hpp"

using namespace pellmark;
using pellmark::testing::expectRoundTrip;
using pellmark::testing::makeRule;

namespace {

// Sets every field the export form carries to a non-default value. It also sets pack source and
// notify alert mode, which the form drops, so the tests can see both what survives and what is
// reset.
Rule teamRule() {
    Rule rule = makeRule();
    rule.matchTeamId = "AB12CD34EF";
    rule.operation = FileOperation::read;
    rule.action = Decision::deferred(ImmediateAction::deny);
    rule.source = RuleSource::pack;
    rule.signingCategory = SigningCategory::thirdPartySigned;
    rule.alertMode = RuleAlertMode::notify;
    return rule;
}

// What a rule is after a trip through the portable form.
Rule throughDocument(const Rule& rule) { return ExportableRule::fromRule(rule).toRule(); }

} // namespace

TEST(RulesExportDocumentTests, RuleComesBackAsAFreshUserRuleWithTheSameMeaning) {
    const Rule original = teamRule();
    // The clock readings before and after the conversion bracket it, so the fresh createdAt and
    // updatedAt can be checked to fall inside that window.
    const Date before = Date::now();
    const Rule back = throughDocument(original);
    const Date after = Date::now();

    EXPECT_EQ(back.matchTeamId, original.matchTeamId);
    EXPECT_EQ(back.targetPattern, original.targetPattern);
    EXPECT_EQ(back.operation, original.operation);
    EXPECT_EQ(back.action, original.action);
    EXPECT_EQ(back.signingCategory, original.signingCategory);
    // The rule's own identity is not carried: a new id, user source and no alert mode replace the
    // pack rule's.
    EXPECT_NE(back.id, original.id);
    EXPECT_EQ(back.source, RuleSource::user);
    EXPECT_EQ(back.alertMode, RuleAlertMode::none);
    EXPECT_TRUE(before <= back.createdAt && back.createdAt <= back.updatedAt && back.updatedAt <= after);
    // Each conversion makes its own id, so two trips from the same rule give two different ids.
    EXPECT_NE(ExportableRule::fromRule(original).toRule().id, back.id);
}

// Every rule either comes back from the portable form applying to exactly
// the processes it applied to, or is refused by name; the form can only
// hold an exact signing identifier, a team identifier, a certificate hash
// or a process glob, so nothing else may be narrowed or widened to fit.
TEST(RulesExportDocumentTests, ARuleComesBackWithTheSameProcessesOrIsRefused) {
    // Each case starts from the fixture rule with a random id, so a refusal can be checked to name
    // that exact rule.
    const auto with = [](const std::function<void(Rule&)>& change) {
        Rule rule = makeRule();
        rule.id = UUID::random();
        change(rule);
        return rule;
    };
    const struct {
        const char* name;
        Rule rule;
        bool exported;
    } cases[] = {
        {"every process", with([](Rule&) {}), true},
        {"a process glob", with([](Rule& r) { r.processPattern = PathPattern::glob("/opt/Tool/**"); }), true},
        {"an application bundle", with([](Rule& r) { r.processPattern = PathPattern::glob("/opt/Tool.app/**"); }), true},
        {"an exact signing identifier",
         with([](Rule& r) { r.signingIdMatch = SigningIdMatch::exact("com.example.tool"); }), true},
        {"a team identifier", with([](Rule& r) { r.matchTeamId = "AB12CD34EF"; }), true},
        {"a certificate hash", with([](Rule& r) { r.matchCertificateHash = Bytes{0xAB, 0x0C}; }), true},
        {"an empty certificate hash", with([](Rule& r) { r.matchCertificateHash = Bytes{}; }), true},
        {"a signing identifier pattern",
         with([](Rule& r) { r.signingIdMatch = SigningIdMatch::pattern("com.evil.*"); }), false},
        {"a code-directory hash alone", with([](Rule& r) { r.matchCdhash = Bytes(20, 0x11); }), false},
        {"a binary hash alone", with([](Rule& r) { r.matchBinaryHash = Bytes(32, 0x22); }), false},
        {"a binary hash and every path", with([](Rule& r) {
             r.matchBinaryHash = Bytes(32, 0x22);
             r.processPattern = PathPattern::glob("*");
         }),
         false},
        {"a code-directory hash and a path", with([](Rule& r) {
             r.matchCdhash = Bytes(20, 0x11);
             r.processPattern = PathPattern::glob("/usr/bin/ssh");
         }),
         false},
        {"a binary hash and a path", with([](Rule& r) {
             r.matchBinaryHash = Bytes(32, 0x22);
             r.processPattern = PathPattern::glob("/usr/bin/ssh");
         }),
         false},
        {"a code-directory hash and a team", with([](Rule& r) {
             r.matchCdhash = Bytes(20, 0x11);
             r.matchTeamId = "AB12CD34EF";
         }),
         false},
        {"a process expression", with([](Rule& r) { r.processPattern = PathPattern::regex("^/usr/bin/.*$"); }), false},
        // Read in again, a bundle path names everything inside the bundle.
        {"the bundle folder alone", with([](Rule& r) { r.processPattern = PathPattern::glob("/opt/Tool.app"); }), false},
        // The engine matches an empty team identifier as written; read in
        // again it would be a rule for every process.
        {"an empty team identifier", with([](Rule& r) { r.matchTeamId = ""; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.exported) {
            try {
                // The refused rule comes second, after an exportable one. The whole export must
                // fail, and the error must name the offending rule rather than the first rule in
                // the list.
                RulesExportDocument::fromRules({teamRule(), c.rule}, Date::fromReference(1));
                ADD_FAILURE() << "exported a rule that would come back for other processes";
            } catch (const RulesExportError& error) {
                EXPECT_EQ(error.kind(), RulesExportError::Kind::identityNotPortable);
                EXPECT_EQ(error.ruleID(), c.rule.id);
                // The rule's UUID text must also appear in the message itself, not only in
                // ruleID().
                EXPECT_NE(std::string(error.what()).find(c.rule.id.uuidString()), std::string::npos);
            }
            continue;
        }
        // Exportable cases go all the way through JSON text and back, not just through
        // ExportableRule.
        const RulesExportDocument document = RulesExportDocument::fromRules({c.rule}, Date::fromReference(1));
        const auto read = json::decode<RulesExportDocument>(json::encode(document));
        ASSERT_EQ(read.rules.size(), 1u);
        // Identical but for what is made afresh on reading.
        Rule back = read.rules.front().toRule();
        // Copying back the input's id, source, alert mode and timestamps lets operator== judge
        // only the matching fields. The result's JSON is printed on failure.
        back.id = c.rule.id;
        back.source = c.rule.source;
        back.alertMode = c.rule.alertMode;
        back.createdAt = c.rule.createdAt;
        back.updatedAt = c.rule.updatedAt;
        EXPECT_EQ(back, c.rule) << json::encode(back);
    }
    // A certificate hash is written as lowercase hex with two digits per byte. For example, 0xAB,
    // 0x0C becomes "ab0c", which keeps the leading zero of 0x0C.
    EXPECT_EQ(ExportableRule::fromRule(with([](Rule& r) { r.matchCertificateHash = Bytes{0xAB, 0x0C}; })).identityValue,
              "ab0c");
}

TEST(RulesExportDocumentTests, DocumentJsonForm) {
    Rule second = makeRule();
    second.processPattern = PathPattern::glob("/usr/bin/ssh");
    const RulesExportDocument document =
        RulesExportDocument::fromRules({teamRule(), second}, Date::fromReference(725000000.125));
    EXPECT_EQ(document.version, 1);
    // Pins the exact text. Top-level keys come in the order version, exportedAt, rules; each
    // rule's keys come in the order identityTier, identityValue, targetPattern, operation, action,
    // signingCategory. The team rule exports as tier teamID and the glob-only rule as tier path.
    // Neither rule's source nor alert mode appears.
    EXPECT_EQ(json::encode(document),
              R"({"version":1,"exportedAt":725000000.125,"rules":[)"
              R"({"identityTier":"teamID","identityValue":"AB12CD34EF","targetPattern":{"type":"glob","pattern":"~/.ssh/**"},)"
              R"("operation":"read","action":{"type":"deferred","immediateAction":"deny"},"signingCategory":"thirdPartySigned"},)"
              R"({"identityTier":"path","identityValue":"/usr/bin/ssh","targetPattern":{"type":"glob","pattern":"~/.ssh/**"},)"
              R"("operation":"any","action":{"type":"allow"},"signingCategory":"any"}]})");
    expectRoundTrip(document);
    // fromExportableRules, given already-converted rules and the same date, rebuilds a document
    // equal to the one fromRules made.
    EXPECT_EQ(RulesExportDocument::fromExportableRules(document.rules, document.exportedAt), document);

    const RulesExportDocument empty = RulesExportDocument::fromRules({}, Date::fromReference(0));
    // An empty rule list still writes an empty rules array, and a zero date is written with a
    // decimal point as 0.0.
    EXPECT_EQ(json::encode(empty), R"({"version":1,"exportedAt":0.0,"rules":[]})");
    expectRoundTrip(empty);

    // The version is kept as read; judging it is the importer's business.
    RulesExportDocument future = empty;
    future.version = 2;
    expectRoundTrip(future);
}

TEST(RulesExportDocumentTests, OneBadRuleFailsTheWholeDocument) {
    // A one-rule document is encoded once as the base text, and each check then replaces part of
    // it.
    const std::string text = json::encode(RulesExportDocument::fromRules({teamRule()}, Date::fromReference(0)));
    using Kind = DecodingError::Kind;
    const auto failure = [&](const Value& value) {
        return pellmark::testing::valueDecodingFailure<RulesExportDocument>(value);
    };
    // Each of the three top-level keys is required.
    pellmark::testing::expectKeysRequired<RulesExportDocument>(text, {"version", "exportedAt", "rules"});
    const Value rule = encodeValue(ExportableRule::fromRule(teamRule()));
    // Removing any one rule key from the second of two rules fails the whole decode with
    // keyNotFound. The coding path rules, Index 1 points at the bad element even though the first
    // rule is fine.
    for (const char* key : {"identityTier", "identityValue", "targetPattern", "operation", "action", "signingCategory"}) {
        Value broken = rule;
        broken.asDictionary()->erase(key);
        const DecodingError error = failure(pellmark::testing::withKey(text, "rules", Value(Array{rule, broken})));
        EXPECT_EQ(error.kind(), Kind::keyNotFound) << key;
        EXPECT_EQ(error.codingPath(), (CodingPath{"rules", "Index 1"})) << key;
    }
    Value wrongTier = rule;
    // The export form refuses cdhash as a tier, and the fixed message names the rejected text.
    wrongTier.asDictionary()->set("identityTier", "cdhash");
    EXPECT_STREQ(failure(pellmark::testing::withKey(text, "rules", Value(Array{wrongTier}))).what(),
                 "Cannot initialize IdentityTier from invalid String value cdhash");
    // exportedAt must be a number; an ISO date string gives typeMismatch rather than being parsed.
    EXPECT_EQ(failure(pellmark::testing::withKey(text, "exportedAt", "2024-01-01T00:00:00Z")).kind(),
              Kind::typeMismatch);
}
