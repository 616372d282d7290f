/*
 * Checks RuleReference, which names a user, protection pack or system rule through kind-specific
 * optional fields. The tests cover the factories, the colon-separated storage key and parsing it
 * back, the JSON form, and equality and hashing. Throughout, an absent field and an empty one are
 * different values.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "support/CodingTestSupport.hpp"
#include "foundation/coding/JsonCoding.hpp"
#include "core/model/RuleReference.hpp"

using namespace pellmark;

namespace {

const UUID ruleID = *UUID::fromString("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const UUID appliedID = *UUID::fromString("FEDCBA98-7654-4321-8FED-CBA987654321");
using Kind = RuleReference::Kind;

} // namespace

// Aggregate order is kind, user rule id, pack id, applied pack id, pack rule id, then the field
// systemRule fills. Each factory leaves the other kinds' fields absent.
TEST(RuleReferenceTests, FactoriesFillOnlyTheFieldsOfTheirKind) {
    EXPECT_EQ(RuleReference::userRule(ruleID), (RuleReference{Kind::user, ruleID, {}, {}, {}, {}}));
    EXPECT_EQ(RuleReference::protectionPackRule("ssh", appliedID, "keys"),
              (RuleReference{Kind::protectionPack, {}, "ssh", appliedID, "keys", {}}));
    EXPECT_EQ(RuleReference::systemRule("self"), (RuleReference{Kind::system, {}, {}, {}, {}, "self"}));
}

// Keys take the forms "user:<id>", "system:<name>" and "pack:<packID>:<appliedID>:<packRuleID>".
// UUIDs are in lower case, and an absent part is written as nothing, so "pack:ssh::keys" results
// when the applied id is missing.
TEST(RuleReferenceTests, StorageKeysByKind) {
    const struct {
        RuleReference reference;
        const char* key;
    } cases[] = {
        {RuleReference::userRule(ruleID), "user:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
        {RuleReference{Kind::user, {}, {}, {}, {}, {}}, "user:"},
        // Fields of other kinds never reach the key.
        {RuleReference{Kind::user, ruleID, "ssh", {}, {}, "x"}, "user:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
        {RuleReference::systemRule("self-protect"), "system:self-protect"},
        {RuleReference{Kind::system, {}, {}, {}, {}, {}}, "system:"},
        {RuleReference::protectionPackRule("ssh", appliedID, "keys"),
         "pack:ssh:fedcba98-7654-4321-8fed-cba987654321:keys"},
        {RuleReference{Kind::protectionPack, {}, {}, appliedID, {}, {}},
         "pack::fedcba98-7654-4321-8fed-cba987654321:"},
        {RuleReference{Kind::protectionPack, {}, "ssh", {}, "keys", {}}, "pack:ssh::keys"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.reference.storageKey(), c.key);
}

// Parsing needs the expected kind, a case-sensitive prefix and exactly as many colon-separated
// parts as that kind writes. UUID parts may be in either case but must be valid, so a pack key
// without an applied id is rejected while empty pack and rule ids are accepted.
TEST(RuleReferenceTests, StorageKeyParsesBackForItsOwnKindOnly) {
    const struct {
        const char* key;
        Kind kind;
        std::optional<RuleReference> expected;
    } cases[] = {
        {"user:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", Kind::user, RuleReference::userRule(ruleID)},
        {"user:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", Kind::user, RuleReference::userRule(ruleID)},
        {"user:", Kind::user, std::nullopt},
        {"user:not-a-uuid", Kind::user, std::nullopt},
        {"User:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", Kind::user, std::nullopt},
        {"user:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d:", Kind::user, std::nullopt},
        {"system:", Kind::system, RuleReference::systemRule("")},
        {"system:", Kind::user, std::nullopt},
        {"system:", Kind::protectionPack, std::nullopt},
        {"system:a:b", Kind::system, std::nullopt},
        {"user:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", Kind::system, std::nullopt},
        {"pack:ssh:FEDCBA98-7654-4321-8FED-CBA987654321:keys", Kind::protectionPack,
         RuleReference::protectionPackRule("ssh", appliedID, "keys")},
        {"pack::fedcba98-7654-4321-8fed-cba987654321:", Kind::protectionPack,
         RuleReference::protectionPackRule("", appliedID, "")},
        {"pack:ssh::keys", Kind::protectionPack, std::nullopt},
        {"pack:s:sh:fedcba98-7654-4321-8fed-cba987654321:keys", Kind::protectionPack, std::nullopt},
        {"pack:ssh:fedcba98-7654-4321-8fed-cba987654321", Kind::protectionPack, std::nullopt},
        {"", Kind::system, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RuleReference::fromStorageKey(c.key, c.kind), c.expected) << c.key;
}

// A storage key cannot tell absent from empty: a missing pack id is written as nothing and read
// back as an empty string, so the rebuilt reference differs from its source.
TEST(RuleReferenceTests, AbsentPackPartsComeBackEmptyAndSoUnequal) {
    const RuleReference withoutPackID{Kind::protectionPack, {}, {}, appliedID, "keys", {}};
    const auto rebuilt = RuleReference::fromStorageKey(withoutPackID.storageKey(), Kind::protectionPack);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->packID, std::optional<std::string>(""));
    EXPECT_NE(*rebuilt, withoutPackID);
}

// In JSON the kind is a raw text and UUIDs are in upper case, unlike the storage key. Absent
// fields are left out, and on decoding a null counts as absent while unknown keys are ignored.
TEST(RuleReferenceTests, JsonFormWritesOnlyPresentFields) {
    EXPECT_EQ(json::encode(RuleReference::protectionPackRule("ssh", appliedID, "keys")),
              R"({"kind":"protection_pack","packID":"ssh","appliedPackID":"FEDCBA98-7654-4321-8FED-CBA987654321",)"
              R"("packRuleID":"keys"})");
    EXPECT_EQ(json::encode(json::decode<RuleReference>(R"({"kind":"system"})")), R"({"kind":"system"})");

    pellmark::testing::expectRoundTrip(RuleReference{Kind::user, ruleID, "pack", appliedID, "r", "s"});
    EXPECT_EQ(json::decode<RuleReference>(R"({"kind":"user","userRuleID":null,"extra":1})"),
              (RuleReference{Kind::user, {}, {}, {}, {}, {}}));
}

// Each failure fixes its error kind, coding path and message: a missing kind, an unreadable UUID,
// and a number where a string belongs.
TEST(RuleReferenceTests, DecodingFailures) {
    using Kind = DecodingError::Kind;
    pellmark::testing::expectDecodingFailures<RuleReference>({
        {R"({"userRuleID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})", Kind::keyNotFound, {},
         "No value associated with key \"kind\"."},
        {R"({"kind":"user","userRuleID":"nope"})", Kind::dataCorrupted, {"userRuleID"},
         "Attempted to decode UUID from invalid UUID string."},
        {R"({"kind":"protection_pack","appliedPackID":7})", Kind::typeMismatch, {"appliedPackID"},
         "Expected to decode String but found Int instead."},
    });
}

// Raw texts must match exactly, so other spellings, the storage-key prefix "pack" and the empty
// text are all rejected.
TEST(RuleReferenceTests, KindRawTexts) {
    pellmark::testing::expectRawTexts<Kind>(
        {{Kind::user, "user"}, {Kind::protectionPack, "protection_pack"}, {Kind::system, "system"}},
        {"User", "protectionPack", "pack", ""});
}

// An upper-case storage key parses to the same reference as the factory's, so it is found in the
// set. An absent system name and an empty one differ in both equality and hash.
TEST(RuleReferenceTests, EqualReferencesHashEquallyAndPresenceCounts) {
    std::unordered_set<RuleReference> set{RuleReference::userRule(ruleID)};
    EXPECT_TRUE(set.contains(*RuleReference::fromStorageKey("user:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", Kind::user)));
    const RuleReference absent{Kind::system, {}, {}, {}, {}, {}};
    const RuleReference empty = RuleReference::systemRule("");
    EXPECT_NE(absent, empty);
    EXPECT_NE(std::hash<RuleReference>{}(absent), std::hash<RuleReference>{}(empty));
}
