/*
 * Tests the webhook payload built from an alert detail, and the bytes the signer produces from it.
 * make copies identity, rule and count fields from the detail, but takes the event ID, the time
 * and both paths from its latest activity. sign with the default encoder turns the payload into
 * JSON with sorted keys and escaped slashes, and writes occurredAt as a date string. It then signs
 * those bytes with the secret and a whole-second timestamp. The payload's plain coder, used for
 * round trips and key checks, writes a different form.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/AlertWebhookSigner.hpp"
#include "core/model/AlertFixtures.hpp"

using namespace pellmark;
using pellmark::testing::fixtureID;
using pellmark::testing::makeAlertDetail;

namespace {

// The body is a byte vector; copying it into a string lets the expectations compare it as text.
std::string bodyText(const AlertWebhookSignedRequest& request) {
    return std::string(request.body.begin(), request.body.end());
}

} // namespace

TEST(AlertWebhookPayloadTests, BuiltFromTheLatestActivityOfTheDetail) {
    AlertDetail detail = makeAlertDetail();
    // Only the latest event's paths change, while the detail's processIdentity still names the
    // original path. So the payload must read processPath and targetPath from the latest event.
    detail.latestActivityEvent.processPath = "/usr/bin/scp";
    detail.latestActivityEvent.targetPath = "/home/ana/.ssh/id_rsa";

    const AlertWebhookPayload payload = AlertWebhookPayload::make(fixtureID(99), detail);
    // eventType is a fixed text, deliveryID is the argument passed to make, and repeatCount 3
    // comes from the detail.
    EXPECT_EQ(payload, (AlertWebhookPayload{.eventType = "sensitive_alert.triggered",
                                            .deliveryID = fixtureID(99),
                                            .occurrenceID = detail.occurrenceID,
                                            .groupID = detail.groupID,
                                            .activityEventID = detail.latestActivityEventID,
                                            .occurredAt = detail.lastSeenAt,
                                            .repeatCount = 3,
                                            .ruleReference = detail.ruleReference,
                                            .processIdentity = detail.processIdentity,
                                            .processPath = "/usr/bin/scp",
                                            .targetPath = "/home/ana/.ssh/id_rsa",
                                            .operation = FileOperation::read,
                                            .decision = Decision::deny()}));
    // Both checks confirm that the payload uses the latest end of the alert and not the first.
    EXPECT_NE(payload.activityEventID, detail.firstActivityEventID);
    EXPECT_NE(payload.occurredAt, detail.firstSeenAt);
}

TEST(AlertWebhookPayloadTests, DefaultEncoderSortsKeysEscapesSlashesAndWritesInternetDates) {
    const AlertWebhookPayload payload = AlertWebhookPayload::make(fixtureID(99), makeAlertDetail());
    const AlertWebhookSignedRequest request =
        AlertWebhookSigner::sign(payload, "secret", Date::fromUnix(1704307200.9), AlertWebhookSigner::defaultEncoder());
    // Keys are sorted alphabetically, "/" is written as "\/", and occurredAt is a date string,
    // while the plain coder writes a number.
    EXPECT_EQ(bodyText(request),
              R"({"activityEventID":"00000000-0000-4000-8000-000000000010","decision":{"type":"deny"},)"
              R"("deliveryID":"00000000-0000-4000-8000-000000000099","eventType":"sensitive_alert.triggered",)"
              R"("groupID":"00000000-0000-4000-8000-000000000002","occurredAt":"2024-01-03T18:40:00Z",)"
              R"("occurrenceID":"00000000-0000-4000-8000-000000000001","operation":"read",)"
              R"("processIdentity":{"kind":"executable_path","value":"\/usr\/bin\/ssh"},)"
              R"("processPath":"\/usr\/bin\/ssh","repeatCount":3,)"
              R"("ruleReference":{"kind":"user","userRuleID":"00000000-0000-4000-8000-000000000020"},)"
              R"("targetPath":"\/home\/ana\/.ssh\/id_ed25519"})");
    // The fractional part is dropped, not rounded: 1704307200.9 becomes 1704307200.
    EXPECT_EQ(request.timestamp, 1704307200);
    // The signature covers exactly these bytes, escaped slashes included.
    EXPECT_EQ(request, AlertWebhookSigner::signBody(request.body, "secret", Date::fromUnix(1704307200)));

    // Same inputs, same bytes and signature.
    EXPECT_EQ(AlertWebhookSigner::sign(payload, "secret", Date::fromUnix(1704307200.1),
                                       AlertWebhookSigner::defaultEncoder()),
              request);
}

TEST(AlertWebhookPayloadTests, NestedKeysAreSortedAndTextsEscapedAsJson) {
    AlertWebhookPayload payload = AlertWebhookPayload::make(fixtureID(99), makeAlertDetail());
    // A deferred decision carries an immediateAction, so nested dictionaries must come out sorted
    // too, with immediateAction before type.
    payload.decision = Decision::deferred(ImmediateAction::allow);
    payload.ruleReference = RuleReference::protectionPackRule("ssh-keys", fixtureID(7), "private/keys");
    // The target path mixes a quote, a backslash, a tab, the control byte 0x01 and non-ASCII UTF-8
    // bytes.
    payload.targetPath = "/home/ana/\"quoted\"\\back\tslash\x01/caf\xC3\xA9";
    const std::string body = bodyText(
        AlertWebhookSigner::sign(payload, "", Date::fromUnix(0), AlertWebhookSigner::defaultEncoder()));
    EXPECT_NE(body.find(R"("decision":{"immediateAction":"allow","type":"deferred"})"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("ruleReference":{"appliedPackID":"00000000-0000-4000-8000-000000000007",)"
                        R"("kind":"protection_pack","packID":"ssh-keys","packRuleID":"private\/keys"})"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("\"targetPath\":\"\\/home\\/ana\\/\\\"quoted\\\"\\\\back\\tslash\\u0001\\/caf\xC3\xA9\""),
              std::string::npos)
        << body;
}

TEST(AlertWebhookPayloadTests, DefaultCoderRoundTripsAndRequiresEveryKey) {
    const AlertWebhookPayload payload = AlertWebhookPayload::make(fixtureID(99), makeAlertDetail());
    pellmark::testing::expectRoundTrip(payload);

    const std::string text = json::encode(payload);
    AlertWebhookPayload other = payload;
    other.eventType = "sensitive_alert.resolved";
    // Decoding accepts any eventType text, not just the one make writes.
    EXPECT_EQ(decodeValue<AlertWebhookPayload>(pellmark::testing::withKey(text, "eventType", "sensitive_alert.resolved")),
              other);

    // All thirteen keys are required by the plain decoder.
    pellmark::testing::expectKeysRequired<AlertWebhookPayload>(
        text, {"eventType", "deliveryID", "occurrenceID", "groupID", "activityEventID", "occurredAt", "repeatCount",
               "ruleReference", "processIdentity", "processPath", "targetPath", "operation", "decision"});
    const DecodingError wrongKind = pellmark::testing::valueDecodingFailure<AlertWebhookPayload>(
        pellmark::testing::withKey(text, "repeatCount", "3"));
    EXPECT_EQ(wrongKind.kind(), DecodingError::Kind::typeMismatch);
}
