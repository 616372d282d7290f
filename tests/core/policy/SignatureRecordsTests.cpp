/*
 * Checks the JSON coding and equality of the signature records: the raw texts of SignerType and
 * SignatureValidationError, the field coding of SignatureInfo, and SignatureValidationResult. The
 * result is written as an object with one key naming its case, and any payload sits under "_0".
 * The shared helpers round-trip values, capture a DecodingError, or compare a list of expected
 * failures by kind, coding path and message.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/policy/SignatureValidationResult.hpp"

using namespace pellmark;
using pellmark::testing::decodingFailure;
using pellmark::testing::expectRoundTrip;

TEST(SignerTypeTests, RawTextsAreTheCaseNamesExactly) {
    // The refused texts include a leading space, which shows there is no trimming.
    pellmark::testing::expectRawTexts<SignerType>(
        {{SignerType::appleSystem, "appleSystem"}, {SignerType::appStore, "appStore"},
         {SignerType::developerID, "developerID"}, {SignerType::adHoc, "adHoc"}, {SignerType::unsigned_, "unsigned"}},
        {"AppleSystem", "developerId", "UNSIGNED", " adHoc", ""});
}

TEST(SignatureValidationErrorTests, RawTexts) {
    using E = SignatureValidationError;
    pellmark::testing::expectRawTexts<E>(
        {{E::fileNotFound, "fileNotFound"}, {E::notExecutable, "notExecutable"},
         {E::codeCreationFailed, "codeCreationFailed"}, {E::validationFailed, "validationFailed"},
         {E::infoExtractionFailed, "infoExtractionFailed"}},
        {"FileNotFound", "unknown"});
}

TEST(SignatureInfoTests, WritesOnlyPresentFieldsInOrder) {
    const SignatureInfo full{.signingId = "com.example.tool", .teamId = "AB12CD34EF", .bundleId = "com.example",
                             .cdHash = Bytes{0x01, 0x02}, .certificateHash = Bytes{0xFF},
                             .signerType = SignerType::developerID};
    // Byte fields are written as base64, so {0x01, 0x02} becomes "AQI=" and {0xFF} becomes "/w==".
    // Absent optionals are omitted, as the second encoding shows.
    EXPECT_EQ(json::encode(full),
              R"({"signingId":"com.example.tool","teamId":"AB12CD34EF","bundleId":"com.example",)"
              R"("cdHash":"AQI=","certificateHash":"/w==","signerType":"developerID"})");
    EXPECT_EQ(json::encode(SignatureInfo{.signerType = SignerType::adHoc}), R"({"signerType":"adHoc"})");
    expectRoundTrip(full);
    // On decoding, null optionals read as absent and unknown keys such as "x" are ignored.
    EXPECT_EQ(json::decode<SignatureInfo>(R"({"signingId":null,"teamId":null,"signerType":"appStore","x":1})"),
              SignatureInfo{.signerType = SignerType::appStore});
}

TEST(SignatureInfoTests, EqualityComparesEveryField) {
    const SignatureInfo base{.signingId = "s", .teamId = "t", .bundleId = "b", .cdHash = Bytes{1},
                             .certificateHash = Bytes{2}, .signerType = SignerType::developerID};
    // Six copies of the base value, each with one field changed, so a comparison that skipped any
    // field would let one copy equal the base.
    std::vector<SignatureInfo> variants(6, base);
    variants[0].signingId = "t";
    variants[1].teamId = "s";
    variants[2].bundleId = std::nullopt;
    variants[3].cdHash = Bytes{2};
    variants[4].certificateHash = Bytes{1};
    variants[5].signerType = SignerType::appStore;
    for (const auto& variant : variants) EXPECT_NE(variant, base) << json::encode(variant);
}

TEST(SignatureInfoTests, SignerTypeIsRequired) {
    const DecodingError missing = decodingFailure<SignatureInfo>(R"({"signingId":"a"})");
    EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
    // Invalid base64 is dataCorrupted, and the coding path names the field at fault.
    const DecodingError bad = decodingFailure<SignatureInfo>(R"({"cdHash":"not base64!","signerType":"adHoc"})");
    EXPECT_EQ(bad.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(bad.codingPath(), CodingPath{"cdHash"});
}

TEST(SignatureValidationResultTests, OneKeyForms) {
    const SignatureInfo info{.signingId = "com.example.tool", .signerType = SignerType::appleSystem};
    // A case without a payload encodes as an empty object, and a case with a payload wraps it
    // under "_0".
    const struct { SignatureValidationResult result; const char* json; } cases[] = {
        {SignatureValidationResult::valid(info),
         R"({"valid":{"_0":{"signingId":"com.example.tool","signerType":"appleSystem"}}})"},
        {SignatureValidationResult::invalid(SignatureValidationError::notExecutable),
         R"({"invalid":{"_0":"notExecutable"}})"},
        {SignatureValidationResult::unsigned_(), R"({"unsigned":{}})"},
        {SignatureValidationResult::adHocSigned(), R"({"adHocSigned":{}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::encode(c.result), c.json);
        EXPECT_EQ(json::decode<SignatureValidationResult>(c.json), c.result) << c.json;
        expectRoundTrip(c.result);
    }
    // info returns a pointer that is null for cases other than valid, and error is empty for cases
    // other than invalid.
    EXPECT_EQ(cases[0].result.info()->signingId, "com.example.tool");
    EXPECT_EQ(cases[1].result.error(), SignatureValidationError::notExecutable);
    EXPECT_EQ(cases[2].result.info(), nullptr);
    EXPECT_FALSE(cases[3].result.error());
}

TEST(SignatureValidationResultTests, EqualityNeedsTheSameCaseAndPayload) {
    EXPECT_NE(SignatureValidationResult::unsigned_(), SignatureValidationResult::adHocSigned());
    EXPECT_NE(SignatureValidationResult::invalid(SignatureValidationError::fileNotFound),
              SignatureValidationResult::invalid(SignatureValidationError::notExecutable));
    EXPECT_NE(SignatureValidationResult::valid({.signerType = SignerType::adHoc}),
              SignatureValidationResult::valid({.signerType = SignerType::developerID}));
}

TEST(SignatureValidationResultTests, DecodingFailures) {
    using Kind = DecodingError::Kind;
    const std::string invalidKeys = "Invalid number of keys found, expected one.";
    // Two case keys, no keys, or only unknown keys all fail with the same message about the key
    // count. A payload-less case still requires an object, so null and a string fail at its key.
    // Nested failures report the full path down to "_0".
    pellmark::testing::expectDecodingFailures<SignatureValidationResult>({
        {R"({"valid":{"_0":{"signerType":"adHoc"}},"unsigned":{}})", Kind::typeMismatch, {}, invalidKeys},
        {R"({})", Kind::typeMismatch, {}, invalidKeys},
        {R"({"other":{}})", Kind::typeMismatch, {}, invalidKeys},
        {R"({"unsigned":null})", Kind::typeMismatch, {"unsigned"}, "Expected to decode Dictionary but found Null instead."},
        {R"({"adHocSigned":"yes"})", Kind::typeMismatch, {"adHocSigned"},
         "Expected to decode Dictionary but found String instead."},
        {R"({"valid":{"_0":{"signingId":"a"}}})", Kind::keyNotFound, {"valid", "_0"},
         "No value associated with key \"signerType\"."},
        {R"({"invalid":{}})", Kind::keyNotFound, {"invalid"}, "No value associated with key \"_0\"."},
        {R"({"invalid":{"_0":"gone"}})", Kind::dataCorrupted, {"invalid", "_0"},
         "Cannot initialize SignatureValidationError from invalid String value gone"},
    });
    // Keys that name no case are ignored.
    EXPECT_EQ(json::decode<SignatureValidationResult>(R"({"unsigned":{"extra":1},"note":2})"),
              SignatureValidationResult::unsigned_());
}
