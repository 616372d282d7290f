/*
 * Tests the JSON form of ActivityFilter, which narrows activity by operations, path prefixes,
 * system paths, decisions, a date range, search text and alert history. The default filter writes
 * as an empty object, false flags and unset fields are left out, and null, missing or unknown keys
 * decode to the default. Set fields compare as sets, and an empty set is distinct from an absent
 * one. A present value of the wrong kind fails with its coding path.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/ActivityFilter.hpp"
#include "support/DecisionSamples.hpp"

using namespace pellmark;

namespace {

using pellmark::testing::deferredAllow;
using pellmark::testing::deferredDeny;

} // namespace

TEST(ActivityFilterTests, NeutralFilterIsTheEmptyObject) {
    EXPECT_EQ(json::encode(ActivityFilter{}), "{}");
    EXPECT_EQ(json::decode<ActivityFilter>("{}"), ActivityFilter{});

    ActivityFilter filter;
    filter.excludeSystemPaths = true;
    // Setting the flag back to false removes its key again, so false and unset write the same
    // text.
    EXPECT_EQ(json::encode(filter), R"({"excludeSystemPaths":true})");
    filter.excludeSystemPaths = false;
    EXPECT_EQ(json::encode(filter), "{}");
}

TEST(ActivityFilterTests, EveryFieldWrittenInFieldOrderAndReadBack) {
    const ActivityFilter filter{
        .operations = std::unordered_set{FileOperation::read},
        .processPathPrefix = "/usr/bin/",
        .targetPathPrefix = "/home/ana/.ssh",
        .excludeSystemPaths = true,
        .includeDecisions = std::unordered_set{deferredDeny},
        .startDate = Date::fromReference(700000000.123456),
        .endDate = Date::fromReference(700086400.5),
        .searchQuery = "id_ed25519",
        .alertHistoryOnly = true,
    };
    // Keys follow the order the fields are declared in. Dates are written as reference-time
    // numbers, and a decision as its tagged object.
    EXPECT_EQ(json::encode(filter),
              R"({"operations":["read"],"processPathPrefix":"/usr/bin/","targetPathPrefix":"/home/ana/.ssh",)"
              R"("excludeSystemPaths":true,"includeDecisions":[{"type":"deferred","immediateAction":"deny"}],)"
              R"("startDate":700000000.123456,"endDate":700086400.5,"searchQuery":"id_ed25519",)"
              R"("alertHistoryOnly":true})");
    pellmark::testing::expectRoundTrip(filter);

    // Prefixes and search text are kept exactly, case and blanks included.
    pellmark::testing::expectRoundTrip(ActivityFilter{.processPathPrefix = " /Usr/Bin ", .searchQuery = ""});
}

TEST(ActivityFilterTests, NullsAndMissingKeysGiveNeutralValues) {
    // A null for each key gives the default value. The unknown "future" key is ignored, not
    // rejected.
    EXPECT_EQ(json::decode<ActivityFilter>(
                  R"({"operations":null,"processPathPrefix":null,"excludeSystemPaths":null,"includeDecisions":null,)"
                  R"("startDate":null,"searchQuery":null,"alertHistoryOnly":null,"future":[1,2]})"),
              ActivityFilter{});
    // An explicit false reads the same as a missing flag.
    EXPECT_EQ(json::decode<ActivityFilter>(R"({"excludeSystemPaths":false,"alertHistoryOnly":false})"),
              ActivityFilter{});
}

TEST(ActivityFilterTests, SetsCompareAsSetsAndEmptyIsPresent) {
    // The duplicate "read" collapses into a one-member set.
    EXPECT_EQ(json::decode<ActivityFilter>(R"({"operations":["read","read"]})"),
              ActivityFilter{.operations = std::unordered_set{FileOperation::read}});

    // An empty set is present, so it differs from the default and is written as [].
    const ActivityFilter empty{.operations = std::unordered_set<FileOperation>{}};
    EXPECT_NE(empty, ActivityFilter{});
    EXPECT_EQ(json::encode(empty), R"({"operations":[]})");
    EXPECT_EQ(json::decode<ActivityFilter>(R"({"operations":[]})"), empty);

    const auto decisions = [](const char* text) {
        return json::decode<ActivityFilter>(std::string(R"({"includeDecisions":)") + text + "}");
    };
    // Member order in the array does not matter.
    EXPECT_EQ(decisions(R"([{"type":"allow"},{"type":"deferred","immediateAction":"allow"}])"),
              decisions(R"([{"type":"deferred","immediateAction":"allow"},{"type":"allow"}])"));
    // A deferred allowance is its own member, not an allow.
    EXPECT_NE(decisions(R"([{"type":"allow"}])"), ActivityFilter{.includeDecisions = std::unordered_set{deferredAllow}});
}

TEST(ActivityFilterTests, PresentValuesOfTheWrongKindFail) {
    using Kind = DecodingError::Kind;
    // The wrong-kind cases fail as follows. "Write" is rejected because case matters. A bad
    // element reports its index within the array. A date given as a string is a type mismatch,
    // because dates are read only as numbers.
    pellmark::testing::expectDecodingFailures<ActivityFilter>({
        {R"({"operations":"read"})", Kind::typeMismatch, {"operations"},
         "Expected to decode Array but found String instead."},
        {R"({"excludeSystemPaths":"true"})", Kind::typeMismatch, {"excludeSystemPaths"},
         "Expected to decode Bool but found String instead."},
        {R"({"operations":["read","Write"]})", Kind::dataCorrupted, {"operations", "Index 1"},
         "Cannot initialize FileOperation from invalid String value Write"},
        {R"({"includeDecisions":[{"type":"maybe"}]})", Kind::dataCorrupted, {"includeDecisions", "Index 0", "type"},
         "Unknown decision type: maybe"},
        {R"({"startDate":"2024-01-01"})", Kind::typeMismatch, {"startDate"},
         "Expected to decode Date but found String instead."},
    });
}
