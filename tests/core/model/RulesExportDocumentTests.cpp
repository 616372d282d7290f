#include <gtest/gtest.h>

#include "core/CodingTestSupport.hpp"
#include "core/model/RuleFixtures.hpp"
#include "core/model/RulesExportDocument.hpp"
#include "core/model/RulesExportError.hpp"

using namespace pellmark;
using pellmark::testing::expectRoundTrip;
using pellmark::testing::makeRule;

namespace {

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
    const Date before = Date::now();
    const Rule back = throughDocument(original);
    const Date after = Date::now();

    EXPECT_EQ(back.matchTeamId, original.matchTeamId);
    EXPECT_EQ(back.targetPattern, original.targetPattern);
    EXPECT_EQ(back.operation, original.operation);
    EXPECT_EQ(back.action, original.action);
    EXPECT_EQ(back.signingCategory, original.signingCategory);
    EXPECT_NE(back.id, original.id);
    EXPECT_EQ(back.source, RuleSource::user);
    EXPECT_EQ(back.alertMode, RuleAlertMode::none);
    EXPECT_TRUE(before <= back.createdAt && back.createdAt <= back.updatedAt && back.updatedAt <= after);
    EXPECT_NE(ExportableRule::fromRule(original).toRule().id, back.id);
}

TEST(RulesExportDocumentTests, ProcessIdentitiesThroughThePortableForm) {
    const auto withProcess = [](PathPattern process) {
        Rule rule = makeRule();
        rule.processPattern = std::move(process);
        return rule;
    };
    Rule pattern = makeRule();
    pattern.signingIdMatch = SigningIdMatch::pattern("com.example.*");
    Rule certificate = makeRule();
    certificate.matchCertificateHash = Bytes{0xAB, 0x0C};

    EXPECT_EQ(throughDocument(pattern).signingIdMatch, SigningIdMatch::exact("com.example.*"));
    EXPECT_EQ(ExportableRule::fromRule(certificate).identityValue, "ab0c");
    EXPECT_EQ(throughDocument(certificate).matchCertificateHash, (Bytes{0xAB, 0x0C}));
    EXPECT_EQ(throughDocument(withProcess(PathPattern::glob("/opt/Tool/**"))).processPattern,
              PathPattern::glob("/opt/Tool/**"));
    EXPECT_EQ(throughDocument(withProcess(PathPattern::glob("/opt/Tool.app"))).processPattern,
              PathPattern::glob("/opt/Tool.app/**"));
    EXPECT_EQ(throughDocument(withProcess(PathPattern::regex("^/usr/bin/.*$"))).processPattern,
              PathPattern::glob("^/usr/bin/.*$"));
    EXPECT_EQ(throughDocument(withProcess(PathPattern::glob("*"))).processPattern, PathPattern::any());
    EXPECT_TRUE(throughDocument(makeRule()).isGlobal());
}

TEST(RulesExportDocumentTests, RuleIdentifiedOnlyByACodeHashIsRefusedNotWidened) {
    Rule cdhash = makeRule();
    cdhash.matchCdhash = Bytes(20, 0x11);
    Rule binary = makeRule();
    binary.matchBinaryHash = Bytes(32, 0x22);
    binary.processPattern = PathPattern::glob("*");
    for (const Rule& rule : {cdhash, binary}) {
        try {
            RulesExportDocument::fromRules({teamRule(), rule}, Date::fromReference(1));
            ADD_FAILURE() << "exported a rule that would apply to every process";
        } catch (const RulesExportError& error) {
            EXPECT_EQ(error.kind(), RulesExportError::Kind::identityNotPortable);
            EXPECT_EQ(error.ruleID(), rule.id);
            EXPECT_NE(std::string(error.what()).find(rule.id.uuidString()), std::string::npos);
        }
    }
    // A hash beside a portable identity keeps that identity.
    cdhash.matchTeamId = "AB12CD34EF";
    EXPECT_EQ(ExportableRule::fromRule(cdhash).identityTier, IdentityTier::teamID);
}

TEST(RulesExportDocumentTests, DocumentJsonForm) {
    Rule second = makeRule();
    second.processPattern = PathPattern::glob("/usr/bin/ssh");
    const RulesExportDocument document =
        RulesExportDocument::fromRules({teamRule(), second}, Date::fromReference(725000000.125));
    EXPECT_EQ(document.version, 1);
    EXPECT_EQ(json::encode(document),
              R"({"version":1,"exportedAt":725000000.125,"rules":[)"
              R"({"identityTier":"teamID","identityValue":"AB12CD34EF","targetPattern":{"type":"glob","pattern":"~/.ssh/**"},)"
              R"("operation":"read","action":{"type":"deferred","immediateAction":"deny"},"signingCategory":"thirdPartySigned"},)"
              R"({"identityTier":"path","identityValue":"/usr/bin/ssh","targetPattern":{"type":"glob","pattern":"~/.ssh/**"},)"
              R"("operation":"any","action":{"type":"allow"},"signingCategory":"any"}]})");
    expectRoundTrip(document);
    EXPECT_EQ(RulesExportDocument::fromExportableRules(document.rules, document.exportedAt), document);

    const RulesExportDocument empty = RulesExportDocument::fromRules({}, Date::fromReference(0));
    EXPECT_EQ(json::encode(empty), R"({"version":1,"exportedAt":0.0,"rules":[]})");
    expectRoundTrip(empty);

    // The version is kept as read; judging it is the importer's business.
    RulesExportDocument future = empty;
    future.version = 2;
    expectRoundTrip(future);
}

TEST(RulesExportDocumentTests, OneBadRuleFailsTheWholeDocument) {
    const std::string text = json::encode(RulesExportDocument::fromRules({teamRule()}, Date::fromReference(0)));
    using Kind = DecodingError::Kind;
    const auto failure = [&](const Value& value) {
        return pellmark::testing::valueDecodingFailure<RulesExportDocument>(value);
    };
    pellmark::testing::expectKeysRequired<RulesExportDocument>(text, {"version", "exportedAt", "rules"});
    const Value rule = encodeValue(ExportableRule::fromRule(teamRule()));
    for (const char* key : {"identityTier", "identityValue", "targetPattern", "operation", "action", "signingCategory"}) {
        Value broken = rule;
        broken.asDictionary()->erase(key);
        const DecodingError error = failure(pellmark::testing::withKey(text, "rules", Value(Array{rule, broken})));
        EXPECT_EQ(error.kind(), Kind::keyNotFound) << key;
        EXPECT_EQ(error.codingPath(), (CodingPath{"rules", "Index 1"})) << key;
    }
    Value wrongTier = rule;
    wrongTier.asDictionary()->set("identityTier", "cdhash");
    EXPECT_STREQ(failure(pellmark::testing::withKey(text, "rules", Value(Array{wrongTier}))).what(),
                 "Cannot initialize IdentityTier from invalid String value cdhash");
    EXPECT_EQ(failure(pellmark::testing::withKey(text, "exportedAt", "2024-01-01T00:00:00Z")).kind(),
              Kind::typeMismatch);
}
