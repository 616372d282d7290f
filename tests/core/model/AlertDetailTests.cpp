/*
 * Tests the alert detail record. Its thirteen keys come out in field order, and the latest
 * activity event is nested as its own encoding. Each key must be present and non-null for decoding
 * to succeed. A bad value inside a nested record reports the full coding path, and the nested
 * event takes part in equality.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/AlertFixtures.hpp"

using namespace pellmark;
using pellmark::testing::makeAlertDetail;

TEST(AlertDetailTests, EncodesEveryKeyInFieldOrderAndRoundTrips) {
    const AlertDetail detail = makeAlertDetail();
    EXPECT_EQ(detail.id(), detail.occurrenceID);
    // encodeValue builds a Value tree rather than text, so the test reads the key order straight
    // from the dictionary. That order is expected to match the order in which the keys were
    // written.
    const Value tree = encodeValue(detail);
    std::vector<std::string> keys;
    for (const auto& [key, value] : *tree.asDictionary()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"occurrenceID", "groupID", "firstActivityEventID",
                                              "latestActivityEventID", "ruleReference", "processIdentity",
                                              "targetPattern", "operation", "decision", "firstSeenAt", "lastSeenAt",
                                              "repeatCount", "latestActivityEvent"}));
    // The nested entry must equal the latest event encoded on its own, so the detail adds no
    // wrapper or extra keys around it.
    EXPECT_EQ(*tree.asDictionary()->find("latestActivityEvent"), encodeValue(detail.latestActivityEvent));
    pellmark::testing::expectRoundTrip(detail);
}

TEST(AlertDetailTests, EveryKeyIsRequired) {
    const std::string text = json::encode(makeAlertDetail());
    const auto keys = {"occurrenceID", "groupID", "firstActivityEventID", "latestActivityEventID",
                       "ruleReference", "processIdentity", "targetPattern", "operation", "decision",
                       "firstSeenAt", "lastSeenAt", "repeatCount", "latestActivityEvent"};
    // expectKeysRequired covers keys that are missing. The loop then sets each key to null and
    // expects valueNotFound instead of keyNotFound.
    pellmark::testing::expectKeysRequired<AlertDetail>(text, keys);
    for (const char* key : keys) {
        const DecodingError null =
            pellmark::testing::valueDecodingFailure<AlertDetail>(pellmark::testing::withKey(text, key, Value()));
        EXPECT_EQ(null.kind(), DecodingError::Kind::valueNotFound) << key;
    }
    // "team" is not a valid identity kind, so decoding fails inside processIdentity, and the path
    // names both levels.
    const DecodingError nested = pellmark::testing::valueDecodingFailure<AlertDetail>(
        pellmark::testing::withKey(text, "processIdentity", json::read(R"({"kind":"team","value":"x"})")));
    EXPECT_EQ(nested.codingPath(), (CodingPath{"processIdentity", "kind"}));
}

TEST(AlertDetailTests, LatestEventTakesPartInEquality) {
    AlertDetail other = makeAlertDetail();
    // Only a pid deep inside the latest event changes, which is enough to make the two details
    // unequal.
    other.latestActivityEvent.processInfo->pid += 1;
    EXPECT_NE(other, makeAlertDetail());
}
