/*
 * Checks ApplicationProfile, a stored identity for an application with counters and an optional
 * observed signature result. The tests pin its JSON form, how leniently it reads, its id-only
 * equality and hashing, the two built-in profiles, and copying with a new signature result. They
 * also check determineTierAndValue, which picks the identity tier and value from a signature
 * result. Finally they check observedSignatureResult, which derives a signature result from a
 * process description.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "support/CodingTestSupport.hpp"
#include "core/policy/ApplicationProfile.hpp"

namespace pellmark {
namespace {

using pellmark::testing::withKey;

// totalEventCount is 9000000000, beyond 32 bits, so the counter must hold 64-bit values. The id is
// written in uppercase.
constexpr const char* fullJson =
    R"({"id":"8A1C2D3E-4F50-4617-8283-94A5B6C7D8E9","displayName":"Secure Shell","iconData":"AQID",)"
    R"("identityTier":"signingID","identityValue":"org.debian.openssh-client.ssh","bundlePath":"/opt/ssh.app",)"
    R"("observedSignatureResult":{"unsigned":{}},"createdAt":10.5,"updatedAt":20.0,"firstSeenAt":11.0,"lastSeenAt":19.25,)"
    R"("totalEventCount":9000000000,"blockedCount":3,"allowedCount":4})";

// Only required keys and the three counters appear; absent optional fields are left out, not
// written as null.
constexpr const char* minimalJson =
    R"({"id":"8A1C2D3E-4F50-4617-8283-94A5B6C7D8E9","displayName":"Tool","identityTier":"path",)"
    R"("identityValue":"/usr/local/bin/tool","createdAt":0.0,"updatedAt":0.0,"totalEventCount":0,"blockedCount":0,"allowedCount":0})";

// Profiles compare by id alone, so their fields are compared through their
// encoded form.
std::string encoded(const ApplicationProfile& profile) { return json::encode(profile); }

TEST(ApplicationProfileTests, EncodedFormWritesPresentFieldsInOrder) {
    // The id is given in lowercase but encodes in uppercase.
    const ApplicationProfile full{.id = *UUID::fromString("8a1c2d3e-4f50-4617-8283-94a5b6c7d8e9"),
                                  .displayName = "Secure Shell",
                                  .iconData = Bytes{1, 2, 3},
                                  .identityTier = IdentityTier::signingID,
                                  .identityValue = "org.debian.openssh-client.ssh",
                                  .bundlePath = "/opt/ssh.app",
                                  .observedSignatureResult = SignatureValidationResult::unsigned_(),
                                  .createdAt = Date::fromReference(10.5),
                                  .updatedAt = Date::fromReference(20),
                                  .firstSeenAt = Date::fromReference(11),
                                  .lastSeenAt = Date::fromReference(19.25),
                                  .totalEventCount = 9'000'000'000,
                                  .blockedCount = 3,
                                  .allowedCount = 4};
    EXPECT_EQ(encoded(full), fullJson);
    // Decoding the text and decoding the in-memory Value both reproduce the same text.
    EXPECT_EQ(encoded(json::decode<ApplicationProfile>(fullJson)), fullJson);
    EXPECT_EQ(encoded(decodeValue<ApplicationProfile>(encodeValue(full))), fullJson);

    // Unset fields take their defaults, which are identityTier path and zero counters, as
    // minimalJson shows.
    const ApplicationProfile minimal{.id = full.id, .displayName = "Tool", .identityValue = "/usr/local/bin/tool"};
    EXPECT_EQ(encoded(minimal), minimalJson);
}

TEST(ApplicationProfileTests, ReadingIsLenientOnlyWhereDefaultsExist) {
    // Builds a sparse input with the counters removed, the optional fields set to null,
    // blockedCount put back as null and an unknown key added.
    Value sparse = json::read(minimalJson);
    for (const char* counter : {"totalEventCount", "blockedCount", "allowedCount"}) {
        sparse.asDictionary()->erase(counter);
    }
    for (const char* optional : {"iconData", "bundlePath", "observedSignatureResult", "firstSeenAt", "lastSeenAt"}) {
        sparse.asDictionary()->set(optional, Value());
    }
    sparse.asDictionary()->set("blockedCount", Value());
    sparse.asDictionary()->set("unknown", Value("ignored"));
    // Missing or null counters read as 0 and are written again.
    EXPECT_EQ(encoded(decodeValue<ApplicationProfile>(sparse)), minimalJson);

    // These six keys have no default and must be present.
    pellmark::testing::expectKeysRequired<ApplicationProfile>(
        minimalJson, {"id", "displayName", "identityTier", "identityValue", "createdAt", "updatedAt"});
    const struct {
        const char* key;
        Value value;
        DecodingError::Kind kind;
    } wrong[] = {
        {"id", Value("not-a-uuid"), DecodingError::Kind::dataCorrupted},
        {"identityTier", Value("bundleID"), DecodingError::Kind::dataCorrupted},
        {"totalEventCount", Value("12"), DecodingError::Kind::typeMismatch},
        {"observedSignatureResult", json::read(R"({"valid":{},"unsigned":{}})"), DecodingError::Kind::typeMismatch},
    };
    // Each wrong value is reported with its key first in the coding path. A bad UUID or unknown
    // tier gives dataCorrupted. A counter given as text, or a signature result naming two cases,
    // gives typeMismatch.
    for (const auto& c : wrong) {
        const DecodingError error = pellmark::testing::valueDecodingFailure<ApplicationProfile>(withKey(minimalJson, c.key, c.value));
        EXPECT_EQ(error.kind(), c.kind) << c.key;
        EXPECT_EQ(error.codingPath().front(), c.key) << c.key;
    }
}

TEST(ApplicationProfileTests, IdentifiedByIdAlone) {
    // Equality and hashing use only id. The renamed copy with other counts is therefore equal and
    // collapses in the set, which keeps 2 entries.
    const ApplicationProfile a{.id = UUID::random(), .displayName = "One"};
    ApplicationProfile renamed = a;
    renamed.displayName = "Two";
    renamed.totalEventCount = 5;
    ApplicationProfile other = a;
    other.id = UUID::random();
    EXPECT_EQ(a, renamed);
    EXPECT_NE(a, other);
    const std::unordered_set<ApplicationProfile> set{a, renamed, other};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ApplicationProfileTests, BuiltInProfiles) {
    // The global profile matches by path with value *, and the second built-in profile matches by
    // team identifier. Both share one fixed creation and update date and have zero counters.
    EXPECT_EQ(encoded(ApplicationProfile::globalProfile()),
              R"({"id":"00000000-0000-0000-0000-000000000000","displayName":"All Applications","identityTier":"path",)"
              R"("identityValue":"*","createdAt":-978307200.0,"updatedAt":-978307200.0,"totalEventCount":0,"blockedCount":0,"allowedCount":0})");
    EXPECT_EQ(encoded(ApplicationProfile::tolvane()),
              R"({"id":"5EED0000-0000-0000-0000-000000000001","displayName":"Tolvane","identityTier":"teamID",)"
              R"("identityValue":"K7PWD4NR2X","createdAt":-978307200.0,"updatedAt":-978307200.0,"totalEventCount":0,"blockedCount":0,"allowedCount":0})");
}

TEST(ApplicationProfileTests, UpdatingTheObservedSignatureKeepsEverythingElse) {
    const ApplicationProfile original = json::decode<ApplicationProfile>(fullJson);
    // The copy differs from the original only in observedSignatureResult and updatedAt. The check
    // patches just those two keys into the original text.
    const ApplicationProfile adHoc =
        original.updatingObservedSignatureResult(SignatureValidationResult::adHocSigned(), Date::fromReference(99));
    Value expected = withKey(fullJson, "observedSignatureResult", json::read(R"({"adHocSigned":{}})"));
    expected.asDictionary()->set("updatedAt", Value(99.0));
    EXPECT_EQ(encoded(adHoc), json::write(expected));

    // Passing nullopt clears the result; createdAt is kept and updatedAt is set to the given date.
    const ApplicationProfile cleared = adHoc.updatingObservedSignatureResult(std::nullopt, Date::fromReference(100));
    EXPECT_EQ(cleared.observedSignatureResult, std::nullopt);
    EXPECT_EQ(cleared.createdAt, original.createdAt);
    EXPECT_EQ(cleared.updatedAt, Date::fromReference(100));
}

TEST(ApplicationProfileTests, TierAndValueFromAValidatedSignature) {
    // The bundle path has surrounding spaces and comes back exactly as given, not trimmed.
    const std::string bundle = " /Applications/Tool.app/ ";
    const auto valid = [](SignatureInfo info) { return SignatureValidationResult::valid(std::move(info)); };
    const struct {
        const char* name;
        SignatureValidationResult result;
        EditingIdentity expected;
    } cases[] = {
        {"team first", valid({.signingId = "com.example.tool", .teamId = "ABCDE12345", .certificateHash = Bytes{0xAB}}),
         {IdentityTier::teamID, "ABCDE12345"}},
        {"blank team", valid({.signingId = "com.example.tool", .teamId = "  "}), {IdentityTier::signingID, "com.example.tool"}},
        {"certificate hash as hex", valid({.certificateHash = Bytes{0xAB, 0x01}}), {IdentityTier::certificateHash, "ab01"}},
        {"nothing but the path", valid({.signerType = SignerType::appleSystem}), {IdentityTier::path, bundle}},
        {"unsigned", SignatureValidationResult::unsigned_(), {IdentityTier::path, bundle}},
        {"ad hoc", SignatureValidationResult::adHocSigned(), {IdentityTier::path, bundle}},
        {"invalid", SignatureValidationResult::invalid(SignatureValidationError::validationFailed), {IdentityTier::path, bundle}},
    };
    // Preference order is a non-blank team identifier, then the signing identifier, then the
    // certificate hash as lowercase hex, then the bundle path. A team of only spaces counts as
    // blank. The unsigned, ad hoc and invalid cases here fall back to the path.
    for (const auto& c : cases) EXPECT_EQ(determineTierAndValue(c.result, bundle), c.expected) << c.name;
}

TEST(ApplicationProfileTests, SignatureImpliedByAProcessDescription) {
    const auto described = [](std::optional<SignerType> type) {
        // Each description carries a signing and team identifier; only the signer class varies.
        return ProcessInfo{.pid = 10, .ppid = 1, .signingId = "com.example.tool", .teamId = "ABCDE12345", .signerType = type};
    };
    const struct {
        const char* name;
        std::optional<ProcessInfo> info;
        std::optional<SignatureValidationResult> expected;
    } cases[] = {
        {"no description", std::nullopt, std::nullopt},
        {"no signer class", described(std::nullopt), std::nullopt},
        {"ad hoc", described(SignerType::adHoc), SignatureValidationResult::adHocSigned()},
        {"unsigned", described(SignerType::unsigned_), SignatureValidationResult::unsigned_()},
        {"platform", described(SignerType::appleSystem),
         SignatureValidationResult::valid({.signingId = "com.example.tool", .teamId = "ABCDE12345",
                                           .signerType = SignerType::appleSystem})},
        {"store", described(SignerType::appStore),
         SignatureValidationResult::valid({.signingId = "com.example.tool", .teamId = "ABCDE12345",
                                           .signerType = SignerType::appStore})},
        {"developer without signing id",
         ProcessInfo{.pid = 1, .ppid = 0, .teamId = "ABCDE12345", .signerType = SignerType::developerID},
         SignatureValidationResult::valid({.teamId = "ABCDE12345", .signerType = SignerType::developerID})},
    };
    // No description, or no signer class, gives no result. Ad hoc and unsigned map to their own
    // results and drop the identifiers. Other classes give a valid result carrying the signing id,
    // team id and signer class, but not pid or ppid; a missing signing id stays missing.
    for (const auto& c : cases) EXPECT_EQ(observedSignatureResult(c.info), c.expected) << c.name;
}

} // namespace
} // namespace pellmark
