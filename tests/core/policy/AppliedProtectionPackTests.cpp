/*
 * Checks how applied protection packs, apply requests and compiled pack details get their
 * identifiers, how they encode to JSON, and how decoding fails on bad input. makeDetail builds one
 * detail with a single rule, which the encoding test and the required-key test share. Fixed dates
 * and an explicit identifier let the tests compare encoded text exactly. The identifier test calls
 * AppliedProtectionPack::make without an identifier to find which inputs the derived one depends
 * on. The decoding tests edit encoded text or value trees and check the error kind and coding path
 * that each broken input gives.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/policy/AppliedProtectionPack.hpp"
#include "core/policy/ApplyProtectionPackRequest.hpp"
#include "core/policy/CompiledProtectionPackDetail.hpp"

using namespace pellmark;
using pellmark::testing::expectRoundTrip;
using pellmark::testing::valueDecodingFailure;
using pellmark::testing::withKey;

namespace {

using Source = AppliedProtectionPackSource;

// The fractional seconds show that dates encode as plain numbers that keep their fractions, as in
// the expected JSON (700000000.5 and 700000100.25).
const Date firstApplied = Date::fromReference(700000000.5);
const Date lastApplied = Date::fromReference(700000100.25);
// The same text appears in the expected JSON below, so the identifier must print back in upper
// case exactly as written here.
const UUID explicitID = *UUID::fromString("6F9619FF-8B86-4011-B42D-00C04FC964FF");

CompiledProtectionPackDetail makeDetail() {
    return {
        .appliedPackID = explicitID,
        .packID = "netrc",
        .packTitle = ".netrc",
        .packSummary = "Protect machine-scoped plaintext credentials stored in `~/.netrc`.",
        .materializedTargetPath = "/home/alice/.netrc",
        .initialSource = Source::manageRules,
        .rules = {{
            .id = *UUID::fromString("2DAB00F9-3B82-5732-91F8-511550083DC5"),
            .title = "all processes",
            .action = Decision::deferred(ImmediateAction::deny),
            .operation = FileOperation::read,
            .targetPath = "/home/alice/.netrc",
            .identityTier = IdentityTier::path,
            .identityValue = "*",
            .signingCategory = SigningCategory::unsigned_,
        }},
    };
}

} // namespace

TEST(AppliedProtectionPackTests, SourceTexts) {
    // Raw texts are case-sensitive: "Setup" and "managerules" differ from valid texts only in case
    // and are rejected, as are the empty text and an unknown word.
    pellmark::testing::expectRawTexts<Source>(
        {{Source::setup, "setup"}, {Source::manageRules, "manageRules"}, {Source::system, "system"}},
        {"Setup", "managerules", "", "user"});
}

TEST(AppliedProtectionPackTests, NameBasedIdentifiers) {
    const AppliedProtectionPack ssh =
        AppliedProtectionPack::make(std::nullopt, "ssh", "/home/alice/.ssh/**", Source::setup, firstApplied, std::nullopt);
    // With no identifier given, make derives one from the pack name and target text, so any change
    // to that derivation changes these expected strings.
    EXPECT_EQ(ssh.id.uuidString(), "0314F128-81D0-55EE-A7E3-A2FA38688DF6");
    // With no update date given, updatedAt takes the creation date.
    EXPECT_EQ(ssh.updatedAt, firstApplied);
    EXPECT_EQ(AppliedProtectionPack::make(std::nullopt, "apple-system", "/", Source::system, firstApplied, std::nullopt).id
                  .uuidString(),
              "1E02F003-A440-56D8-A608-DFD9AD465C06");

    // Same pack, same target text: same identifier whatever else differs.
    EXPECT_EQ(AppliedProtectionPack::make(std::nullopt, "ssh", "/home/alice/.ssh/**", Source::manageRules, lastApplied,
                                          lastApplied)
                  .id,
              ssh.id);
    // The target text is compared as written: a trailing slash, a change of case, or "*" in place
    // of "**" each yields a different identifier.
    for (const char* target : {"/home/alice/.ssh/**/", "/home/Alice/.ssh/**", "/home/alice/.ssh/*"}) {
        EXPECT_NE(AppliedProtectionPack::make(std::nullopt, "ssh", target, Source::setup, firstApplied, std::nullopt).id,
                  ssh.id)
            << target;
    }
    const AppliedProtectionPack given =
        AppliedProtectionPack::make(explicitID, "ssh", "/home/alice/.ssh/**", Source::setup, firstApplied, lastApplied);
    // A given identifier is used unchanged, and a given update date is stored in updatedAt in
    // place of the creation date.
    EXPECT_EQ(given.id, explicitID);
    EXPECT_EQ(given.updatedAt, lastApplied);
}

TEST(AppliedProtectionPackTests, EncodedForms) {
    const AppliedProtectionPack pack =
        AppliedProtectionPack::make(explicitID, "ssh", "/home/alice/.ssh/**", Source::manageRules, firstApplied, lastApplied);
    // The exact string comparison fixes the key order and the spelling of each key.
    EXPECT_EQ(json::encode(pack), R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC964FF","packID":"ssh",)"
                                  R"("materializedTargetPath":"/home/alice/.ssh/**","initialSource":"manageRules",)"
                                  R"("createdAt":700000000.5,"updatedAt":700000100.25})");
    expectRoundTrip(pack);

    // The request stores its source under the key "source", where the pack uses "initialSource".
    const ApplyProtectionPackRequest request{"ssh", "/home/alice/.ssh/**", Source::setup};
    EXPECT_EQ(json::encode(request),
              R"({"packID":"ssh","materializedTargetPath":"/home/alice/.ssh/**","source":"setup"})");
    expectRoundTrip(request);

    const CompiledProtectionPackDetail detail = makeDetail();
    // id() returns appliedPackID, so a detail is identified by its applied pack.
    EXPECT_EQ(detail.id(), detail.appliedPackID);
    // The deferred decision encodes as a nested object holding "type" and "immediateAction", and
    // SigningCategory::unsigned_ is written as "unsigned", without the trailing underscore.
    EXPECT_EQ(json::encode(detail),
              R"({"appliedPackID":"6F9619FF-8B86-4011-B42D-00C04FC964FF","packID":"netrc","packTitle":".netrc",)"
              R"("packSummary":"Protect machine-scoped plaintext credentials stored in `~/.netrc`.",)"
              R"("materializedTargetPath":"/home/alice/.netrc","initialSource":"manageRules","rules":[)"
              R"({"id":"2DAB00F9-3B82-5732-91F8-511550083DC5","title":"all processes",)"
              R"("action":{"type":"deferred","immediateAction":"deny"},"operation":"read",)"
              R"("targetPath":"/home/alice/.netrc","identityTier":"path","identityValue":"*",)"
              R"("signingCategory":"unsigned"}]})");
    expectRoundTrip(detail);
}

TEST(AppliedProtectionPackTests, EveryKeyIsRequired) {
    // For each value the lambda encodes it and passes the text to the shared key check. It then
    // sets each listed key to a default Value() and expects a valueNotFound failure for that key.
    const auto expectMissingKeysFail = [](const auto& value, std::initializer_list<const char*> keys) {
        using T = std::decay_t<decltype(value)>;
        const std::string text = json::encode(value);
        pellmark::testing::expectKeysRequired<T>(text, keys);
        for (const char* key : keys) {
            EXPECT_EQ(valueDecodingFailure<T>(withKey(text, key, Value())).kind(), DecodingError::Kind::valueNotFound)
                << key;
        }
    };
    // updatedAt is listed even though no update date was given, because make fills it from the
    // creation date.
    expectMissingKeysFail(
        AppliedProtectionPack::make(explicitID, "ssh", "/x/.ssh/**", Source::setup, firstApplied, std::nullopt),
        {"id", "packID", "materializedTargetPath", "initialSource", "createdAt", "updatedAt"});
    expectMissingKeysFail(ApplyProtectionPackRequest{"ssh", "/x/.ssh/**", Source::setup},
                          {"packID", "materializedTargetPath", "source"});
    expectMissingKeysFail(makeDetail(), {"appliedPackID", "packID", "packTitle", "packSummary", "materializedTargetPath",
                                         "initialSource", "rules"});
    // The rule is also checked on its own, so every rule key is required inside the rules array.
    expectMissingKeysFail(makeDetail().rules[0], {"id", "title", "action", "operation", "targetPath", "identityTier",
                                                  "identityValue", "signingCategory"});

    const std::string text = json::encode(
        AppliedProtectionPack::make(explicitID, "ssh", "/x/.ssh/**", Source::setup, firstApplied, std::nullopt));
    // Wrong-case source text fails as dataCorrupted, and the coding path points at the key that
    // holds it.
    const DecodingError wrongCase = valueDecodingFailure<AppliedProtectionPack>(withKey(text, "initialSource", "Setup"));
    EXPECT_EQ(wrongCase.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(wrongCase.codingPath(), CodingPath{"initialSource"});
    // An identifier that is not UUID text fails as corrupted data rather than as a missing value.
    EXPECT_EQ(valueDecodingFailure<AppliedProtectionPack>(withKey(text, "id", "pack-1")).kind(),
              DecodingError::Kind::dataCorrupted);

    // One bad rule fails the whole detail.
    Value detail = encodeValue(makeDetail());
    // This edits the value tree rather than the text, to reach into the first rule; "open" is not
    // a valid operation text.
    detail.asDictionary()->find("rules")->asArray()->front().asDictionary()->set("operation", Value("open"));
    // The coding path names the array element as "Index 0", between the array key and the field
    // inside it.
    EXPECT_EQ(valueDecodingFailure<CompiledProtectionPackDetail>(detail).codingPath(),
              (CodingPath{"rules", "Index 0", "operation"}));
}
