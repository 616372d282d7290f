/*
 * Tests how an alert picks a process identity from an activity event, and how identities, their
 * kind enum and the suppression scope enum compare, hash and encode. It also tests how an alert
 * suppression record encodes and which bad inputs it rejects. eventWith and processInfo change one
 * fixture event, so the cases differ only in signing information and path. makeSuppression gives a
 * record with a system rule reference that the later checks copy and alter.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "support/CodingTestSupport.hpp"
#include "core/model/AlertFixtures.hpp"
#include "core/model/AlertSuppression.hpp"

using namespace pellmark;
using pellmark::testing::fixtureID;
using IdentityKind = AlertProcessIdentityKind;

namespace {

// Starting from the shared fixture keeps every other field at its fixture value, so only the
// process information and the path vary between cases.
ActivityEvent eventWith(std::optional<ProcessInfo> info, std::string path) {
    ActivityEvent event = pellmark::testing::makeActivityEvent();
    event.processInfo = std::move(info);
    event.processPath = std::move(path);
    return event;
}

// pid and ppid are fixed, and signerType keeps its default, so only the two identifiers vary.
ProcessInfo processInfo(std::optional<std::string> teamId, std::optional<std::string> signingId) {
    return ProcessInfo{.pid = 7, .ppid = 1, .signingId = std::move(signingId), .teamId = std::move(teamId)};
}

// The identity value here is a fixed string and is not derived from any event; createdAt and
// updatedAt differ by half a second so the round trip proves both are kept.
AlertSuppression makeSuppression() {
    return AlertSuppression{fixtureID(1),
                            AlertSuppressionScope::ruleProcess,
                            RuleReference::systemRule("self"),
                            {IdentityKind::signingIDTeamID, "TEAM:com.example.tool"},
                            Date::fromReference(700000000.5),
                            Date::fromReference(700000001.0)};
}

} // namespace

// When the team ID and the signing ID are both present, the value is team + ":" + signing with no
// trimming or escaping. So "A:B" and "c:d" give "A:B:c:d", and a team made only of spaces is kept.
// If either part is missing or empty, the executable path is used exactly as given. With neither a
// usable pair nor a path, the identity is unknown with the value "unknown".
TEST(AlertProcessIdentityTests, StrongestIdentityTheEventOffers) {
    const struct {
        ActivityEvent event;
        AlertProcessIdentity expected;
    } cases[] = {
        {eventWith(processInfo("T", "S"), "/usr/bin/tool"), {IdentityKind::signingIDTeamID, "T:S"}},
        {eventWith(processInfo("A:B", "c:d"), "/p"), {IdentityKind::signingIDTeamID, "A:B:c:d"}},
        {eventWith(processInfo(" ", "S"), "/p"), {IdentityKind::signingIDTeamID, " :S"}},
        {eventWith(processInfo("T", ""), "/usr/bin/tool"), {IdentityKind::executablePath, "/usr/bin/tool"}},
        {eventWith(processInfo("T", std::nullopt), "/usr/bin/tool"), {IdentityKind::executablePath, "/usr/bin/tool"}},
        {eventWith(processInfo(std::nullopt, "S"), "/usr/bin/tool"), {IdentityKind::executablePath, "/usr/bin/tool"}},
        {eventWith(std::nullopt, " /Odd Path "), {IdentityKind::executablePath, " /Odd Path "}},
        {eventWith(std::nullopt, ""), {IdentityKind::unknown, "unknown"}},
        {eventWith(processInfo("", "S"), ""), {IdentityKind::unknown, "unknown"}},
    };
    // The expected value is printed so a failure shows which case broke.
    for (const auto& c : cases) EXPECT_EQ(AlertProcessIdentity::strongest(c.event), c.expected) << c.expected.value;
}

TEST(AlertProcessIdentityTests, IdentityEqualityHashingAndCoding) {
    const AlertProcessIdentity path{IdentityKind::executablePath, "/usr/bin/tool"};
    // The kind takes part in equality, so the same value under a different kind is a different
    // identity.
    EXPECT_NE(path, (AlertProcessIdentity{IdentityKind::unknown, "/usr/bin/tool"}));
    // Hashing agrees with equality: an equal identity built separately is found in the set.
    EXPECT_TRUE(std::unordered_set{path}.contains(AlertProcessIdentity{IdentityKind::executablePath, "/usr/bin/tool"}));
    EXPECT_EQ(json::encode(path), R"({"kind":"executable_path","value":"/usr/bin/tool"})");
    pellmark::testing::expectRoundTrip(path);

    // Each case is paired with its exact snake_case text, and the near-miss spellings must be
    // refused. Matching is therefore sensitive to case and to the separator.
    pellmark::testing::expectRawTexts<IdentityKind>({{IdentityKind::signingIDTeamID, "signing_id_team_id"},
                                                     {IdentityKind::executablePath, "executable_path"},
                                                     {IdentityKind::unknown, "unknown"}},
                                                    {"signingIDTeamID", "Unknown", "executable-path"});
    pellmark::testing::expectRawTexts<AlertSuppressionScope>(
        {{AlertSuppressionScope::ruleProcess, "rule_process"}, {AlertSuppressionScope::globalProcess, "global_process"}},
        {"Rule_Process", "GLOBAL_PROCESS", "ruleProcess"});
}

TEST(AlertProcessIdentityTests, SuppressionCoding) {
    const AlertSuppression suppression = makeSuppression();
    EXPECT_EQ(json::encode(suppression),
              R"({"id":"00000000-0000-4000-8000-000000000001","scope":"rule_process",)"
              R"("ruleReference":{"kind":"system","systemRuleID":"self"},)"
              R"("processIdentity":{"kind":"signing_id_team_id","value":"TEAM:com.example.tool"},)"
              R"("createdAt":700000000.5,"updatedAt":700000001.0})");
    pellmark::testing::expectRoundTrip(suppression);

    // Any scope goes with any presence of a rule reference.
    AlertSuppression global = suppression;
    global.scope = AlertSuppressionScope::globalProcess;
    pellmark::testing::expectRoundTrip(global);
    // With no reference the key is left out entirely, and an explicit null reads back as absent.
    global.ruleReference.reset();
    const std::string text = json::encode(global);
    EXPECT_EQ(text.find("ruleReference"), std::string::npos);
    EXPECT_EQ(decodeValue<AlertSuppression>(pellmark::testing::withKey(text, "ruleReference", Value())), global);

    using Error = DecodingError::Kind;
    const auto failure = [&](const Value& value) {
        return pellmark::testing::valueDecodingFailure<AlertSuppression>(value);
    };
    // An empty dictionary is not null. It is decoded as a rule reference and fails for a missing
    // key inside it, and the path stops at ruleReference.
    const DecodingError badReference = failure(pellmark::testing::withKey(text, "ruleReference", Value(Dictionary{})));
    EXPECT_EQ(badReference.kind(), Error::keyNotFound);
    EXPECT_EQ(badReference.codingPath(), (CodingPath{"ruleReference"}));
    const DecodingError missingIdentity = failure(pellmark::testing::withoutKey(text, "processIdentity"));
    EXPECT_EQ(missingIdentity.kind(), Error::keyNotFound);
    // Only an exact lowercase match is accepted, and the message quotes the raw text it refused.
    const DecodingError badScope = failure(pellmark::testing::withKey(text, "scope", "Global_process"));
    EXPECT_STREQ(badScope.what(), "Cannot initialize AlertSuppressionScope from invalid String value Global_process");
    // Dates decode only from numbers, so an ISO 8601 string is a type mismatch and is not parsed.
    const DecodingError textDate = failure(pellmark::testing::withKey(text, "createdAt", "2024-01-01T00:00:00Z"));
    EXPECT_EQ(textDate.kind(), Error::typeMismatch);
}
