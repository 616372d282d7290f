/*
 * Checks AccessPattern, which records one process's observed accesses under a path glob: its
 * read/write counts, sample paths, event count and first and last times. The tests cover the
 * operation inferred from the counts, and the user Rule built from the pattern. That rule takes
 * the process path unchanged as a glob, takes the strongest identity left after trimming, and gets
 * a fresh id. The tests also cover withPathGlob copies and the JSON form with its required keys.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/AccessPattern.hpp"

using namespace pellmark;

namespace {

// The process path has a blank at each end so later checks can show it is never trimmed. Counts of
// {3, 0} make the inferred operation read.
AccessPattern makePattern(std::optional<std::string> signingId, std::optional<std::string> teamId) {
    return AccessPattern{.id = *UUID::fromString("00000000-0000-4000-8000-000000000005"),
                         .processPath = " /opt/Tool/bin/tool ",
                         .signingId = std::move(signingId),
                         .teamId = std::move(teamId),
                         .pathGlob = "/home/ana/.aws/*",
                         .actionCounts = {3, 0},
                         .firstSeen = Date::fromReference(726000000.25),
                         .lastSeen = Date::fromReference(726000060.5),
                         .samplePaths = {"/home/ana/.aws/credentials", "/home/ana/.aws/config"},
                         .eventCount = 3};
}

} // namespace

TEST(AccessPatternTests, InferredOperationFromCounts) {
    const struct {
        ActionCounts counts;
        FileOperation operation;
    } cases[] = {
        {{3, 0}, FileOperation::read},  {{0, 2}, FileOperation::write}, {{1, 1}, FileOperation::any},
        {{0, 0}, FileOperation::any},   {{2, -1}, FileOperation::read}, {{-1, 4}, FileOperation::write},
    };
    // Equal counts, zero included, give any. The rows with a negative counter show such counts are
    // accepted and still give a single operation, not an error.
    for (const auto& c : cases) {
        AccessPattern pattern = makePattern(std::nullopt, std::nullopt);
        pattern.actionCounts = c.counts;
        EXPECT_EQ(pattern.inferredOperation(), c.operation) << c.counts.reads << "/" << c.counts.writes;
    }
}

// The case rows run from strongest to weakest identity. A signing id that is still non-empty after
// trimming becomes an exact match and the team id is dropped. A blank signing id falls back to the
// trimmed team id. The no-break space and CR LF around "TEAM" are trimmed too. With nothing left,
// neither match is set.
TEST(AccessPatternTests, UserRuleTakesTheStrongestTrimmedIdentity) {
    const struct {
        std::optional<std::string> signingId;
        std::optional<std::string> teamId;
        std::optional<SigningIdMatch> signingIdMatch;
        std::optional<std::string> matchTeamId;
    } cases[] = {
        {"  com.example.tool\n", "TEAM", SigningIdMatch::exact("com.example.tool"), std::nullopt},
        {" \t\n", " TEAM ", std::nullopt, "TEAM"},
        {std::nullopt, "\xC2\xA0TEAM\r\n", std::nullopt, "TEAM"},
        {std::nullopt, " ", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    // The target pattern is passed through as given. It is not derived from the pattern's own
    // pathGlob.
    const PathPattern target = PathPattern::glob("/home/ana/.aws/**");
    std::vector<UUID> ids;
    for (const auto& c : cases) {
        const AccessPattern pattern = makePattern(c.signingId, c.teamId);
        // The time is taken before the call, so it is a lower bound for the rule's creation time.
        const Date before = Date::now();
        const Rule rule = pattern.makeUserRule(target, Decision::deny());
        EXPECT_EQ(rule.signingIdMatch, c.signingIdMatch);
        EXPECT_EQ(rule.matchTeamId, c.matchTeamId);
        // None of the hash matches is ever filled from a pattern.
        EXPECT_FALSE(rule.matchCdhash || rule.matchBinaryHash || rule.matchCertificateHash);
        // Unlike the identities, the process path keeps its blanks.
        EXPECT_EQ(rule.processPattern, PathPattern::glob(" /opt/Tool/bin/tool "));
        EXPECT_EQ(rule.targetPattern, target);
        // The operation comes from counts {3, 0}, not from the decision.
        EXPECT_EQ(rule.operation, FileOperation::read);
        EXPECT_EQ(rule.action, Decision::deny());
        EXPECT_EQ(rule.source, RuleSource::user);
        EXPECT_EQ(rule.signingCategory, SigningCategory::any);
        EXPECT_EQ(rule.alertMode, RuleAlertMode::none);
        EXPECT_LE(before, rule.createdAt);
        EXPECT_EQ(rule.createdAt, rule.updatedAt);
        EXPECT_NE(rule.id, pattern.id);
        // Each rule id must differ from the pattern's id and from every rule built so far.
        for (const UUID& earlier : ids) EXPECT_NE(rule.id, earlier);
        ids.push_back(rule.id);
    }
}

TEST(AccessPatternTests, WithPathGlobKeepsEverythingElse) {
    const AccessPattern pattern = makePattern("com.example.tool", std::nullopt);
    const AccessPattern changed = pattern.withPathGlob("/home/ana/**");
    EXPECT_EQ(changed.pathGlob, "/home/ana/**");
    EXPECT_NE(changed, pattern);
    // Putting the old glob back gives a pattern equal to the original, so withPathGlob touches no
    // other field.
    EXPECT_EQ(changed.withPathGlob(pattern.pathGlob), pattern);
}

TEST(AccessPatternTests, JsonForm) {
    const AccessPattern bare = makePattern(std::nullopt, std::nullopt);
    const std::string text = json::encode(bare);
    // A signingId or teamId that is nullopt is left out rather than written as null. Dates are
    // written as plain reference-time numbers.
    EXPECT_EQ(text, R"({"id":"00000000-0000-4000-8000-000000000005","processPath":" /opt/Tool/bin/tool ",)"
                    R"("pathGlob":"/home/ana/.aws/*","actionCounts":{"reads":3,"writes":0},)"
                    R"("firstSeen":726000000.25,"lastSeen":726000060.5,)"
                    R"("samplePaths":["/home/ana/.aws/credentials","/home/ana/.aws/config"],"eventCount":3})");
    pellmark::testing::expectRoundTrip(bare);
    pellmark::testing::expectRoundTrip(std::vector{makePattern("com.example.tool", "TEAM"), bare});
    // An explicit null teamId decodes the same as a missing one.
    EXPECT_EQ(decodeValue<AccessPattern>(pellmark::testing::withKey(text, "teamId", Value())), bare);

    using Kind = DecodingError::Kind;
    pellmark::testing::expectKeysRequired<AccessPattern>(
        text, {"id", "processPath", "pathGlob", "actionCounts", "firstSeen", "lastSeen", "samplePaths", "eventCount"});
    const DecodingError badID =
        pellmark::testing::valueDecodingFailure<AccessPattern>(pellmark::testing::withKey(text, "id", "pattern-5"));
    EXPECT_EQ(badID.kind(), Kind::dataCorrupted);
    const DecodingError badCounts = pellmark::testing::valueDecodingFailure<AccessPattern>(
        pellmark::testing::withKey(text, "actionCounts", json::read(R"({"reads":1})")));
    EXPECT_EQ(badCounts.codingPath(), (CodingPath{"actionCounts"}));
}
