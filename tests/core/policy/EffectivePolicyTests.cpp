/*
 * Tests the JSON form of effective-policy entries, their source metadata and pack details, and the
 * export document that bundles entries with a version and an export time. Entries built from the
 * shared rule fixture are encoded and compared to exact text or key order, then round-tripped.
 * They are then damaged key by key to check which decoding error each fault raises and where along
 * the coding path it is reported.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/RuleFixtures.hpp"
#include "core/policy/EffectivePolicyExportDocument.hpp"

using namespace pellmark;
using pellmark::testing::expectRoundTrip;
using pellmark::testing::makeRule;
using pellmark::testing::valueDecodingFailure;
using pellmark::testing::withKey;

namespace {

// A fractional reference time, so the test can show exportedAt is written as a plain number that
// keeps its fraction: 700000200.75.
const Date exported = Date::fromReference(700000200.75);

EffectivePolicyPackMetadata makePack() {
    return {
        .appliedPackID = *UUID::fromString("0314F128-81D0-55EE-A7E3-A2FA38688DF6"),
        .packID = "ssh",
        .packTitle = "SSH",
        .materializedTargetPath = "/home/alice/.ssh/**",
        .initialSource = AppliedProtectionPackSource::setup,
    };
}

EffectivePolicyEntry userEntry() { return {makeRule(), {RuleSource::user, std::nullopt}}; }

// Both the rule and its metadata carry RuleSource::pack, and the metadata also holds the pack
// details.
EffectivePolicyEntry packEntry() {
    Rule rule = makeRule();
    rule.source = RuleSource::pack;
    return {rule, {RuleSource::pack, makePack()}};
}

// Collects keys in the dictionary's iteration order, which the tests compare against the expected
// encoding order.
std::vector<std::string> keysOf(const Value& value) {
    std::vector<std::string> keys;
    for (const auto& [key, element] : *value.asDictionary()) keys.push_back(key);
    return keys;
}

} // namespace

TEST(EffectivePolicyTests, EntriesEncodeTheirOrigin) {
    // Pack details that are absent are left out of the encoding rather than written as null, yet
    // decoding still accepts an explicit null, as checked below.
    EXPECT_EQ(json::encode(userEntry().sourceMetadata), R"({"source":"user"})");
    EXPECT_EQ(json::encode(packEntry().sourceMetadata),
              R"({"source":"pack","pack":{"appliedPackID":"0314F128-81D0-55EE-A7E3-A2FA38688DF6","packID":"ssh",)"
              R"("packTitle":"SSH","materializedTargetPath":"/home/alice/.ssh/**","initialSource":"setup"}})");
    EXPECT_EQ(keysOf(encodeValue(userEntry())), (std::vector<std::string>{"rule", "sourceMetadata"}));
    expectRoundTrip(userEntry());
    expectRoundTrip(packEntry());

    EXPECT_EQ(json::decode<EffectivePolicySourceMetadata>(R"({"source":"system","pack":null})"),
              (EffectivePolicySourceMetadata{RuleSource::system, std::nullopt}));
}

// id() comes from the rule alone, while equality also compares the source metadata down to pack
// fields such as the title; so two entries can share an id and still differ.
TEST(EffectivePolicyTests, EntryIdentityIsTheRules) {
    const EffectivePolicyEntry user = userEntry();
    EffectivePolicyEntry relabelled = user;
    relabelled.sourceMetadata = {RuleSource::mdm, std::nullopt};
    EXPECT_EQ(user.id(), user.rule.id);
    EXPECT_EQ(relabelled.id(), user.id());
    EXPECT_NE(relabelled, user);
    EffectivePolicyEntry otherPack = packEntry();
    otherPack.sourceMetadata.pack->packTitle = "Other";
    EXPECT_NE(otherPack, packEntry());
}

TEST(EffectivePolicyTests, ExportDocument) {
    const auto document = EffectivePolicyExportDocument::make({userEntry(), packEntry()}, exported);
    EXPECT_EQ(document.version, 1);
    const Value encoded = encodeValue(document);
    EXPECT_EQ(keysOf(encoded), (std::vector<std::string>{"version", "exportedAt", "entries"}));
    EXPECT_EQ(json::write(*encoded.asDictionary()->find("exportedAt")), "700000200.75");
    expectRoundTrip(document);
    expectRoundTrip(EffectivePolicyExportDocument::make({}, exported));

    // Another version is read as written; checking it is the reader's task.
    const std::string text = json::encode(document);
    // withKey rewrites version to 2 in the encoded text, and decoding keeps 2 rather than failing
    // or resetting it to 1.
    EXPECT_EQ(decodeValue<EffectivePolicyExportDocument>(withKey(text, "version", 2)).version, 2);
}

TEST(EffectivePolicyTests, DecodingFailures) {
    const std::string document = json::encode(EffectivePolicyExportDocument::make({packEntry()}, exported));
    const std::string pack = json::encode(makePack());
    using pellmark::testing::expectKeysRequired;
    expectKeysRequired<EffectivePolicyExportDocument>(document, {"version", "exportedAt", "entries"});
    expectKeysRequired<EffectivePolicyEntry>(json::encode(packEntry()), {"rule", "sourceMetadata"});
    expectKeysRequired<EffectivePolicyPackMetadata>(
        pack, {"appliedPackID", "packID", "packTitle", "materializedTargetPath", "initialSource"});
    // An unknown source string is dataCorrupted, a number where the string belongs is
    // typeMismatch, and a missing source is keyNotFound even when pack is present.
    const struct { const char* json; DecodingError::Kind kind; } bad[] = {
        {R"({"source":"owner"})", DecodingError::Kind::dataCorrupted},
        {R"({"source":7})", DecodingError::Kind::typeMismatch},
        {R"({"pack":null})", DecodingError::Kind::keyNotFound},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(pellmark::testing::decodingFailure<EffectivePolicySourceMetadata>(c.json).kind(), c.kind) << c.json;
    }
    // appliedPackID must parse as a UUID, and initialSource must match its encoded spelling
    // exactly, so "Setup" fails where "setup" decodes.
    EXPECT_EQ(valueDecodingFailure<EffectivePolicyPackMetadata>(withKey(pack, "appliedPackID", "pack-1")).kind(),
              DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(valueDecodingFailure<EffectivePolicyPackMetadata>(withKey(pack, "initialSource", "Setup")).kind(),
              DecodingError::Kind::dataCorrupted);

    // A rule that does not decode fails the whole document.
    Value broken = json::read(document);
    // Removes id from the first entry's rule; the error path then names the array position as
    // "Index 0" between "entries" and "rule".
    broken.asDictionary()->find("entries")->asArray()->front().asDictionary()->find("rule")->asDictionary()->erase("id");
    const DecodingError error = valueDecodingFailure<EffectivePolicyExportDocument>(broken);
    EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(error.codingPath(), (CodingPath{"entries", "Index 0", "rule"}));
}
