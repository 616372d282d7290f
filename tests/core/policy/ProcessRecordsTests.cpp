/*
 * Checks JSON encoding, decoding, equality and hashing of ProcessIdentity and ProcessInfo.
 * Optional fields that are unset are left out of the encoding, while an explicitly empty string is
 * kept. Byte fields appear as base64 text. Equality tests start from a fully filled value, change
 * one field at a time and expect a difference. ProcessInfo values also go through an
 * unordered_set, which must not find the changed ones.
 */
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "support/CodingTestSupport.hpp"
#include "core/policy/ProcessIdentity.hpp"
#include "core/policy/ProcessInfo.hpp"

using namespace pellmark;
using pellmark::testing::expectRoundTrip;

namespace {

// Every field is set, so each one appears in the encoding, whose key order follows the declaration
// order the designated initializers must keep.
ProcessIdentity fullIdentity() {
    return {.cdhash = Bytes{0x01}, .binaryHash = Bytes{0x02}, .signingId = "org.debian.openssh-client.ssh",
            .teamId = "AB12CD34EF", .certificateHash = Bytes{0x03}, .processPath = "/usr/bin/ssh",
            .signerType = SignerType::appleSystem};
}

} // namespace

TEST(ProcessIdentityTests, EncodedForm) {
    EXPECT_EQ(json::encode(fullIdentity()),
              R"({"cdhash":"AQ==","binaryHash":"Ag==","signingId":"org.debian.openssh-client.ssh",)"
              R"("teamId":"AB12CD34EF","certificateHash":"Aw==","processPath":"/usr/bin/ssh","signerType":"appleSystem"})");
    // An empty identity encodes as "{}" while teamId set to "" is written, so absent and empty
    // stay distinct.
    EXPECT_EQ(json::encode(ProcessIdentity{}), "{}");
    EXPECT_EQ(json::encode(ProcessIdentity{.teamId = ""}), R"({"teamId":""})");
    expectRoundTrip(fullIdentity());
    expectRoundTrip(ProcessIdentity{.processPath = ""});
    // Null reads as absent, and the unknown "other" key is ignored instead of rejected.
    EXPECT_EQ(json::decode<ProcessIdentity>(R"({"cdhash":null,"teamId":null,"other":1})"), ProcessIdentity{});
    // An unknown signerType string fails as dataCorrupted, with the coding path pointing at that
    // key.
    const DecodingError error = pellmark::testing::decodingFailure<ProcessIdentity>(R"({"signerType":"notarized"})");
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.codingPath(), CodingPath{"signerType"});
}

TEST(ProcessIdentityTests, HasAnyIdentifier) {
    // A field counts as an identifier once it is set, even when empty; a signerType on its own
    // does not count.
    const struct { const char* name; ProcessIdentity identity; bool expected; } cases[] = {
        {"nothing", {}, false},
        {"only a signer class", {.signerType = SignerType::adHoc}, false},
        {"empty path", {.processPath = ""}, true},
        {"empty cdhash", {.cdhash = Bytes{}}, true},
        {"binary hash", {.binaryHash = Bytes{1}}, true},
        {"signing id", {.signingId = "x"}, true},
        {"empty team", {.teamId = ""}, true},
        {"certificate hash", {.certificateHash = Bytes{1}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.identity.hasAnyIdentifier(), c.expected) << c.name;
}

TEST(ProcessIdentityTests, EqualityComparesEveryField) {
    // Several changes swap in a value another field already holds, for example signingId takes
    // teamId's text. A comparison that mixed fields up would therefore miss the change.
    const std::function<void(ProcessIdentity&)> changes[] = {
        [](ProcessIdentity& p) { p.cdhash = Bytes{0x02}; },
        [](ProcessIdentity& p) { p.binaryHash = Bytes{0x01}; },
        [](ProcessIdentity& p) { p.signingId = "AB12CD34EF"; },
        [](ProcessIdentity& p) { p.teamId = "org.debian.openssh-client.ssh"; },
        [](ProcessIdentity& p) { p.certificateHash = std::nullopt; },
        [](ProcessIdentity& p) { p.processPath = "/usr/bin/scp"; },
        [](ProcessIdentity& p) { p.signerType = SignerType::appStore; },
    };
    for (const auto& change : changes) {
        ProcessIdentity identity = fullIdentity();
        change(identity);
        EXPECT_NE(identity, fullIdentity()) << json::encode(identity);
    }
    EXPECT_NE(ProcessIdentity{.teamId = ""}, ProcessIdentity{});
}

TEST(ProcessInfoTests, EncodedForm) {
    const ProcessInfo full{.pid = 4242, .ppid = 1, .signingId = "com.example.tool", .teamId = "AB12CD34EF",
                           .signerType = SignerType::developerID};
    EXPECT_EQ(json::encode(full),
              R"({"pid":4242,"ppid":1,"signingId":"com.example.tool","teamId":"AB12CD34EF","signerType":"developerID"})");
    EXPECT_EQ(json::encode(ProcessInfo{.pid = 7, .ppid = 0}), R"({"pid":7,"ppid":0})");
    expectRoundTrip(full);
    // Round trips at the edges: negative IDs, the smallest 32-bit value for ppid, and an empty
    // teamId.
    expectRoundTrip(ProcessInfo{.pid = -1, .ppid = -2147483648, .teamId = ""});
    EXPECT_EQ(json::decode<ProcessInfo>(R"({"pid":1,"ppid":2,"signingId":null,"signerType":null})"),
              (ProcessInfo{.pid = 1, .ppid = 2}));
}

TEST(ProcessInfoTests, DecodingFailures) {
    using Kind = DecodingError::Kind;
    // Missing required keys report an empty coding path, while type and range failures name the
    // field. The value 2147483648 is one past the 32-bit maximum, so it does not fit.
    pellmark::testing::expectDecodingFailures<ProcessInfo>({
        {R"({"ppid":1})", Kind::keyNotFound, {}, "No value associated with key \"pid\"."},
        {R"({"pid":1})", Kind::keyNotFound, {}, "No value associated with key \"ppid\"."},
        {R"({"pid":2147483648,"ppid":1})", Kind::dataCorrupted, {"pid"},
         "Number 2147483648 does not fit in the expected type."},
        {R"({"pid":"12","ppid":1})", Kind::typeMismatch, {"pid"}, "Expected to decode Int but found String instead."},
        {R"({"pid":1,"ppid":1,"teamId":5})", Kind::typeMismatch, {"teamId"},
         "Expected to decode String but found Int instead."},
        {R"({"pid":1,"ppid":1,"signerType":"Unsigned"})", Kind::dataCorrupted, {"signerType"},
         "Cannot initialize SignerType from invalid String value Unsigned"},
    });
}

TEST(ProcessInfoTests, EqualityAndHashingCoverEveryField) {
    const ProcessInfo base{.pid = 1, .ppid = 2, .signingId = "s", .teamId = "t", .signerType = SignerType::adHoc};
    const std::function<void(ProcessInfo&)> changes[] = {
        [](ProcessInfo& p) { p.pid = 2; },
        [](ProcessInfo& p) { p.ppid = 1; },
        [](ProcessInfo& p) { p.signingId = "t"; },
        [](ProcessInfo& p) { p.teamId = "s"; },
        [](ProcessInfo& p) { p.signerType = std::nullopt; },
    };
    // The set holds only base, so finding a changed value in it would mean hashing and equality
    // ignored that field.
    std::unordered_set<ProcessInfo> set{base};
    for (const auto& change : changes) {
        ProcessInfo info = base;
        change(info);
        EXPECT_NE(info, base) << json::encode(info);
        EXPECT_FALSE(set.contains(info)) << json::encode(info);
    }
    EXPECT_TRUE(set.contains(base));
}
