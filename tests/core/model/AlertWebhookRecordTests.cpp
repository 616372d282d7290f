/*
 * Tests the stored webhook records: a sink holding an endpoint and a secret, a delivery with its
 * status and retry state, and an attempt that pairs the two. The fixed UUIDs and the makeSink and
 * makeDelivery helpers give known records that each test encodes, decodes or alters. The checks
 * pin key order, exact round trips, how absent optionals are written and read, and the exact
 * status spellings. They also pin the kind, path and message of each decoding failure, and check
 * that every text form of a sink hides its secret.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "support/CodingTestSupport.hpp"
#include "foundation/coding/JsonCoding.hpp"
#include "core/model/AlertWebhookDeliveryAttempt.hpp"

using namespace pellmark;

namespace {

const UUID sinkID = *UUID::fromString("11111111-2222-4333-8444-555555555555");
// Uppercase hex digits are kept as uppercase on encoding, and decoding accepts the same ID in
// lowercase.
const UUID deliveryID = *UUID::fromString("66666666-7777-4888-9999-AAAAAAAAAAAA");
const UUID occurrenceID = *UUID::fromString("BBBBBBBB-CCCC-4DDD-8EEE-FFFFFFFFFFFF");

// The default arguments let a test clear the secret or the name without repeating the other
// fields.
AlertWebhookSink makeSink(std::string secret = "s3cr3t-value", std::string name = "Ops") {
    return AlertWebhookSink{sinkID,           std::move(name), *URL::fromString("https://hooks.example.com/a?b=c"),
                            std::move(secret), true,           Date::fromReference(700000000.25),
                            Date::fromReference(700000100.5)};
}

// A pending delivery with two attempts, no next attempt time and no last error.
AlertWebhookDelivery makeDelivery() {
    return AlertWebhookDelivery{deliveryID,          sinkID, occurrenceID, AlertWebhookDeliveryStatus::pending, 2,
                                std::nullopt,        std::nullopt, Date::fromReference(700000000.125),
                                Date::fromReference(700000001.0)};
}

} // namespace

TEST(AlertWebhookRecordTests, SinkEncodesEveryKeyInFieldOrder) {
    // Keys come out in field order, and the URL with its query is written as given, with no slash
    // escaping, unlike the webhook body encoder.
    EXPECT_EQ(json::encode(makeSink()),
              R"({"id":"11111111-2222-4333-8444-555555555555","name":"Ops",)"
              R"("endpointURL":"https://hooks.example.com/a?b=c","secret":"s3cr3t-value","isEnabled":true,)"
              R"("createdAt":700000000.25,"updatedAt":700000100.5})");
}

TEST(AlertWebhookRecordTests, RecordsRoundTripExactly) {
    // An empty secret and an empty name still round trip.
    pellmark::testing::expectRoundTrip(makeSink("", ""));

    AlertWebhookDelivery failed = makeDelivery();
    failed.status = AlertWebhookDeliveryStatus::failed;
    // A negative date with a microsecond fraction and a negative attempt count round trip exactly,
    // so neither value is range-checked.
    failed.nextAttemptAt = Date::fromReference(-12.000001);
    failed.lastError = "HTTP 500";
    failed.attempts = -3;
    pellmark::testing::expectRoundTrip(failed);

    // The record does not check that the sink is the delivery's.
    AlertWebhookDeliveryAttempt attempt{failed, makeSink()};
    // The attempt still round trips after its sink ID is replaced with an unrelated ID.
    attempt.sink.id = occurrenceID;
    pellmark::testing::expectRoundTrip(attempt);
}

TEST(AlertWebhookRecordTests, DeliveryLeavesAbsentOptionalsOutAndReadsNullAsAbsent) {
    const AlertWebhookDelivery delivery = makeDelivery();
    // nextAttemptAt and lastError are left out when absent.
    EXPECT_EQ(json::encode(delivery),
              R"({"id":"66666666-7777-4888-9999-AAAAAAAAAAAA","sinkID":"11111111-2222-4333-8444-555555555555",)"
              R"("occurrenceID":"BBBBBBBB-CCCC-4DDD-8EEE-FFFFFFFFFFFF","status":"pending","attempts":2,)"
              R"("createdAt":700000000.125,"updatedAt":700000001.0})");
    // The decoder matches a lowercase UUID, reads explicit nulls as absent, reads the integer
    // 700000001 as the date 700000001.0, and ignores the unknown key "x".
    EXPECT_EQ(json::decode<AlertWebhookDelivery>(
                  R"({"id":"66666666-7777-4888-9999-aaaaaaaaaaaa","sinkID":"11111111-2222-4333-8444-555555555555",)"
                  R"("occurrenceID":"BBBBBBBB-CCCC-4DDD-8EEE-FFFFFFFFFFFF","status":"pending","attempts":2,)"
                  R"("nextAttemptAt":null,"lastError":null,"createdAt":700000000.125,"updatedAt":700000001,"x":0})"),
              delivery);

    AlertWebhookDelivery withError = delivery;
    // An empty error string is a value, so it differs from no error at all.
    withError.lastError = "";
    EXPECT_NE(withError, delivery);
}

TEST(AlertWebhookRecordTests, StatusTextsAreExact) {
    // Only the exact lowercase texts are accepted; capitalized forms and the empty string are
    // refused.
    pellmark::testing::expectRawTexts<AlertWebhookDeliveryStatus>({{AlertWebhookDeliveryStatus::pending, "pending"},
                                                         {AlertWebhookDeliveryStatus::succeeded, "succeeded"},
                                                         {AlertWebhookDeliveryStatus::failed, "failed"}},
                                                        {"Pending", "SUCCEEDED", "Failed", ""});
}

TEST(AlertWebhookRecordTests, DecodingFailures) {
    const std::string sink = json::encode(makeSink());
    // Replaces the first occurrence of from in the encoded sink, so from must appear there.
    const auto sinkWith = [&](const std::string& from, const std::string& to) {
        std::string text = sink;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The space in the host makes the URL invalid, which is reported as corrupted data at
    // endpointURL.
    const std::string badURL = sinkWith("https://hooks.example.com/a?b=c", "https://bad host");
    const std::string textEnabled = sinkWith("\"isEnabled\":true", "\"isEnabled\":\"yes\"");
    const std::string nullSecret = sinkWith("\"secret\":\"s3cr3t-value\"", "\"secret\":null");
    using Kind = DecodingError::Kind;
    // An object with only an id fails at the first missing key, name, and the path is empty
    // because the key is absent at the top level.
    pellmark::testing::expectDecodingFailures<AlertWebhookSink>({
        {R"({"id":"11111111-2222-4333-8444-555555555555"})", Kind::keyNotFound, {},
         "No value associated with key \"name\"."},
        {badURL.c_str(), Kind::dataCorrupted, {"endpointURL"}, "Invalid URL string."},
        {textEnabled.c_str(), Kind::typeMismatch, {"isEnabled"}, "Expected to decode Bool but found String instead."},
        {nullSecret.c_str(), Kind::valueNotFound, {"secret"},
         "Expected a value for key \"secret\" but found null instead."},
    });

    const std::string delivery = json::encode(makeDelivery());
    const auto deliveryWith = [&](const std::string& attempts, const std::string& status) {
        std::string text = delivery;
        // 12 is the length of "attempts":2 and 9 is the length of "pending" with its quotes, so
        // each token is replaced in place.
        text.replace(text.find("\"attempts\":2"), 12, "\"attempts\":" + attempts);
        text.replace(text.find("\"pending\""), 9, status);
        return text;
    };
    const std::string fraction = deliveryWith("2.5", "\"pending\"");
    // This value is one more than the largest signed 64-bit integer, and it gets the same message
    // as a fraction.
    const std::string tooLarge = deliveryWith("9223372036854775808", "\"pending\"");
    const std::string textAttempts = deliveryWith("\"2\"", "\"pending\"");
    const std::string capitalStatus = deliveryWith("2", "\"Pending\"");
    pellmark::testing::expectDecodingFailures<AlertWebhookDelivery>({
        {fraction.c_str(), Kind::dataCorrupted, {"attempts"}, "Parsed number does not fit in Int."},
        {tooLarge.c_str(), Kind::dataCorrupted, {"attempts"}, "Parsed number does not fit in Int."},
        {textAttempts.c_str(), Kind::typeMismatch, {"attempts"}, "Expected to decode Int but found String instead."},
        {capitalStatus.c_str(), Kind::dataCorrupted, {"status"},
         "Cannot initialize AlertWebhookDeliveryStatus from invalid String value Pending"},
    });
    // The error names delivery, not the empty sink, so delivery is decoded before sink.
    pellmark::testing::expectDecodingFailures<AlertWebhookDeliveryAttempt>({
        {R"({"sink":{}})", Kind::keyNotFound, {}, "No value associated with key \"delivery\"."},
    });
}

TEST(AlertWebhookRecordTests, TextFormsNeverShowTheSecret) {
    const AlertWebhookSink sink = makeSink();
    // The description includes the ID and the URL but shows a placeholder in place of the secret.
    const std::string description = sink.description();
    EXPECT_EQ(description.find("s3cr3t-value"), std::string::npos);
    EXPECT_NE(description.find("secret: <redacted>"), std::string::npos);
    EXPECT_NE(description.find("https://hooks.example.com/a?b=c"), std::string::npos);
    EXPECT_NE(description.find("11111111-2222-4333-8444-555555555555"), std::string::npos);

    std::ostringstream sinkStream;
    sinkStream << sink;
    // operator<< writes the same text as description().
    EXPECT_EQ(sinkStream.str(), description);

    std::ostringstream attemptStream;
    attemptStream << AlertWebhookDeliveryAttempt{makeDelivery(), sink};
    EXPECT_EQ(attemptStream.str().find("s3cr3t-value"), std::string::npos);
    // The attempt's stream form embeds the sink's description, so the secret stays hidden there as
    // well.
    EXPECT_NE(attemptStream.str().find(description), std::string::npos);

    // Test failure messages print records too; they must go through the
    // redacting form rather than dump the record's bytes.
    EXPECT_EQ(::testing::PrintToString(sink), description);
}
