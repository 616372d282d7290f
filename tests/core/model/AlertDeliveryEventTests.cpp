/*
 * Checks that an alert delivery event's id() is its occurrence ID, that it encodes its five fields
 * under fixed keys in field order and decodes back to an equal value, and that decoding reports
 * the exact kind, coding path and message for a missing or fractional repeat count.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/AlertDeliveryEvent.hpp"

using namespace pellmark;

TEST(AlertDeliveryEventTests, EncodesEveryKeyAndRoundTrips) {
    // A negative repeat count and a date with a fractional part show that both are written out
    // unchanged; nothing rejects a repeat count below zero.
    const AlertDeliveryEvent event{*UUID::fromString("00000000-0000-4000-8000-000000000001"),
                                   *UUID::fromString("00000000-0000-4000-8000-000000000002"),
                                   *UUID::fromString("00000000-0000-4000-8000-000000000003"),
                                   Date::fromReference(725000000.75), -2};
    EXPECT_EQ(event.id(), event.occurrenceID);
    // Encoding a one-element vector gives a JSON array, with keys in field order: occurrenceID,
    // groupID, activityEventID, occurredAt, repeatCount.
    EXPECT_EQ(json::encode(std::vector{event}),
              R"([{"occurrenceID":"00000000-0000-4000-8000-000000000001",)"
              R"("groupID":"00000000-0000-4000-8000-000000000002",)"
              R"("activityEventID":"00000000-0000-4000-8000-000000000003","occurredAt":725000000.75,)"
              R"("repeatCount":-2}])");
    pellmark::testing::expectRoundTrip(event);

    using Kind = DecodingError::Kind;
    // Each entry holds the input, the error kind, the coding path and the message. A missing
    // repeatCount fails with an empty path, because the key is absent from the top object. The
    // value 1.5 fails at the repeatCount key, because it is not a whole number.
    pellmark::testing::expectDecodingFailures<AlertDeliveryEvent>({
        {R"({"occurrenceID":"00000000-0000-4000-8000-000000000001","groupID":"00000000-0000-4000-8000-000000000002",)"
         R"("activityEventID":"00000000-0000-4000-8000-000000000003","occurredAt":1})",
         Kind::keyNotFound, {}, "No value associated with key \"repeatCount\"."},
        {R"({"occurrenceID":"00000000-0000-4000-8000-000000000001","groupID":"00000000-0000-4000-8000-000000000002",)"
         R"("activityEventID":"00000000-0000-4000-8000-000000000003","occurredAt":1,"repeatCount":1.5})",
         Kind::dataCorrupted, {"repeatCount"}, "Parsed number does not fit in Int."},
    });
}
