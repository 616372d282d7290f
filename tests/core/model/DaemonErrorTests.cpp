/*
 * Checks how each daemon error case maps to an error object in the "PellmarkCore.DaemonError"
 * domain and back again. One table pairs every factory with its numeric code and the userInfo it
 * must produce. The same table then drives the round trip through fromErrorObject. Further tests
 * read objects whose values are absent or of the wrong type, objects with an unreadable rule
 * identifier, and objects that must give no error because their domain or code is not recognised.
 */
#include <gtest/gtest.h>

#include "core/model/DaemonError.hpp"

using namespace pellmark;

namespace {

// Written in lower case, while the expected userInfo spells it in upper case, so the table also
// fixes the text form that toErrorObject writes.
const UUID missingRuleId = *UUID::fromString("8a1c3f6e-0b2d-4e5f-9a7b-1c2d3e4f5a6b");

// Builds an object in the daemon domain with any code, so reading tests can feed codes and
// userInfo that no factory would produce.
ErrorObject errorObject(std::int64_t code, Dictionary userInfo = {}) {
    return ErrorObject{"PellmarkCore.DaemonError", code, std::move(userInfo)};
}

// Turns key and value pairs into a Dictionary, so tables can write userInfo inline, including
// non-text values such as 42 or 7.
Dictionary info(std::initializer_list<std::pair<const char*, Value>> entries) {
    Dictionary dictionary;
    for (const auto& [key, value] : entries) dictionary.set(key, value);
    return dictionary;
}

} // namespace

TEST(DaemonErrorTests, EveryCaseHasItsCodeUserInfoAndDescription) {
    const struct {
        DaemonError error;
        std::int64_t code;
        Dictionary userInfo;
    } cases[] = {
        {DaemonError::connectionFailed("x"), 1, info({{"reason", "x"}, {"localizedDescription", "Connection failed: x"}})},
        {DaemonError::ruleNotFound(missingRuleId), 2,
         info({{"uuid", "8A1C3F6E-0B2D-4E5F-9A7B-1C2D3E4F5A6B"},
               {"localizedDescription", "Rule not found: 8A1C3F6E-0B2D-4E5F-9A7B-1C2D3E4F5A6B"}})},
        {DaemonError::ruleCreationFailed("x"), 3, info({{"reason", "x"}, {"localizedDescription", "Rule creation failed: x"}})},
        {DaemonError::ruleUpdateFailed("x"), 4, info({{"reason", "x"}, {"localizedDescription", "Rule update failed: x"}})},
        {DaemonError::ruleDeletionFailed("x"), 5, info({{"reason", "x"}, {"localizedDescription", "Rule deletion failed: x"}})},
        {DaemonError::invalidRule("x"), 6, info({{"reason", "x"}, {"localizedDescription", "Invalid rule: x"}})},
        {DaemonError::decisionTimeout(), 7, info({{"localizedDescription", "Decision timeout"}})},
        {DaemonError::permissionDenied(), 8, info({{"localizedDescription", "Permission denied"}})},
        {DaemonError::subscriptionTimeout(), 9, info({{"localizedDescription", "Subscription timeout"}})},
        {DaemonError::invalidConfiguration("x"), 10, info({{"reason", "x"}, {"localizedDescription", "Invalid configuration: x"}})},
        {DaemonError::invalidArgument("x"), 11, info({{"reason", "x"}, {"localizedDescription", "Invalid argument: x"}})},
        {DaemonError::profileUpdateFailed("x"), 12, info({{"reason", "x"}, {"localizedDescription", "Profile update failed: x"}})},
        {DaemonError::profileCreationFailed("x"), 13,
         info({{"reason", "x"}, {"localizedDescription", "Profile creation failed: x"}})},
    };
    // For each case the code, the full userInfo and the description must agree. what() must give
    // the same text as errorDescription(), for example "Connection failed: x" for
    // connectionFailed("x").
    for (const auto& c : cases) {
        const ErrorObject object = c.error.toErrorObject();
        EXPECT_EQ(object.domain, "PellmarkCore.DaemonError");
        EXPECT_EQ(object.code, c.code);
        EXPECT_EQ(object.userInfo, c.userInfo) << c.error.what();
        // Every expected userInfo holds a localizedDescription text, so the find result and its
        // text are only dereferenced where an entry exists.
        EXPECT_EQ(c.error.errorDescription(), *c.userInfo.find("localizedDescription")->asText());
        EXPECT_STREQ(c.error.what(), c.error.errorDescription().c_str());
        // Every value survives the trip through its error object.
        EXPECT_EQ(DaemonError::fromErrorObject(object), c.error) << c.error.what();
    }
}

TEST(DaemonErrorTests, ReadingToleratesMissingOrMalformedValues) {
    // Code 6 with an empty userInfo still reads as invalidRule, with "Unknown error" filled in as
    // the reason.
    const auto noReason = DaemonError::fromErrorObject(errorObject(6));
    ASSERT_TRUE(noReason);
    EXPECT_EQ(*noReason, DaemonError::invalidRule("Unknown error"));
    EXPECT_STREQ(noReason->what(), "Invalid rule: Unknown error");

    // A reason that is a number rather than text is treated as missing.
    EXPECT_EQ(DaemonError::fromErrorObject(errorObject(1, info({{"reason", 42}}))),
              DaemonError::connectionFailed("Unknown error"));
    // The description entry is never read back.
    EXPECT_EQ(DaemonError::fromErrorObject(errorObject(11, info({{"localizedDescription", "Invalid argument: y"}}))),
              DaemonError::invalidArgument("Unknown error"));
    // Cases without a value ignore a reason.
    EXPECT_EQ(DaemonError::fromErrorObject(errorObject(8, info({{"reason", "r"}}))), DaemonError::permissionDenied());
    // A lower-case identifier reads as the same identifier.
    EXPECT_EQ(DaemonError::fromErrorObject(errorObject(2, info({{"uuid", "8a1c3f6e-0b2d-4e5f-9a7b-1c2d3e4f5a6b"}}))),
              DaemonError::ruleNotFound(missingRuleId));
}

// Whether the uuid entry is absent, is not a UUID string, or is a number, code 2 still reads as
// ruleNotFound. Its identifier differs from a default-constructed UUID and from the one a second
// read gives, so each read makes a new one.
TEST(DaemonErrorTests, UnreadableRuleIdBecomesAFreshRandomOne) {
    for (const Dictionary& userInfo : {Dictionary{}, info({{"uuid", "not-a-uuid"}}), info({{"uuid", 7}})}) {
        const auto first = DaemonError::fromErrorObject(errorObject(2, userInfo));
        const auto second = DaemonError::fromErrorObject(errorObject(2, userInfo));
        ASSERT_TRUE(first && second);
        ASSERT_EQ(first->kind(), DaemonError::Case::ruleNotFound);
        EXPECT_NE(*first->ruleId(), UUID());
        EXPECT_NE(*first, *second);
    }
}

TEST(DaemonErrorTests, ForeignDomainsAndUnknownCodesGiveNoValue) {
    // Codes just outside 1 to 13, and negative codes, give an empty result even when a reason is
    // present.
    for (std::int64_t code : {0, 14, -1, -7}) {
        EXPECT_FALSE(DaemonError::fromErrorObject(errorObject(code, info({{"reason", "x"}})))) << code;
    }
    // The domain must match exactly: a change of letter case, another domain or an empty one all
    // give no value.
    for (const char* domain : {"PellmarkCore.daemonerror", "NSCocoaErrorDomain", ""}) {
        EXPECT_FALSE(DaemonError::fromErrorObject(ErrorObject{domain, 1, info({{"reason", "x"}})})) << domain;
    }
}
