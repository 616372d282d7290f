// The application interface's message table: every selector in the
// interface's order with its argument and reply forms, and the error
// object's form as a reply argument.
#include <gtest/gtest.h>

#include "xpc/AppDaemonProtocol.hpp"
#include "xpc/AppStreamProtocol.hpp"
#include "xpc/ErrorObjectArgument.hpp"

using namespace pellmark;

namespace {

// One letter per argument: t text, d data, D optional data, i int64,
// b flag, e optional error.
std::string formOf(const std::vector<ArgumentDescription>& arguments) {
    // Builds the form string one letter per argument. Data and dictionary kinds split on
    // `optional`, so an optional dictionary (the error slot) becomes 'e' and a required one 'x'.
    // Any kind not listed yields '?', which makes the comparison fail instead of skipping the
    // argument. Example: query's reply of optional data, int64 and optional error gives "Die".
    std::string form;
    for (const auto& argument : arguments) {
        switch (argument.kind) {
        case ArgumentKind::text: form += 't'; break;
        case ArgumentKind::data: form += argument.optional ? 'D' : 'd'; break;
        case ArgumentKind::int64: form += 'i'; break;
        case ArgumentKind::boolean: form += 'b'; break;
        case ArgumentKind::dictionary: form += argument.optional ? 'e' : 'x'; break;
        default: form += '?'; break;
        }
    }
    return form;
}

// One expected row: a selector name with its argument and reply forms, written in formOf's
// letters.
struct SelectorForm {
    std::string selector;
    std::string arguments;
    std::string reply;
};

// Order matters, because the test compares this table row by row against the interface. Inserting
// a selector anywhere shifts every later row and fails the test. Most replies end in 'e', the
// optional error; ping, version and the extension status queries reply without one.
const std::vector<SelectorForm> expectedTable{
    {"getRulesWithReply:", "", "De"},
    {"getEffectivePolicyWithReply:", "", "De"},
    {"explainEffectivePolicyFor:withReply:", "d", "De"},
    {"getAlertDetailWithId:withReply:", "t", "De"},
    {"subscribeToAlertsWithReply:", "", "be"},
    {"unsubscribeFromAlertsWithReply:", "", "be"},
    {"getAlertSuppressionsWithOccurrenceID:withReply:", "t", "De"},
    {"createAlertSuppressionWithOccurrenceID:scope:withReply:", "tt", "De"},
    {"deleteAlertSuppressionWithId:withReply:", "t", "be"},
    {"addRule:withReply:", "d", "De"},
    {"addRules:withReply:", "d", "De"},
    {"updateRule:withReply:", "d", "be"},
    {"deleteRuleWithId:withReply:", "t", "be"},
    {"getAppliedProtectionPacksWithReply:", "", "De"},
    {"getCompiledProtectionPackDetailWithId:withReply:", "t", "De"},
    {"applyProtectionPack:withReply:", "d", "De"},
    {"removeProtectionPackWithId:withReply:", "t", "be"},
    {"pingWithReply:", "", "t"},
    {"getDaemonVersionWithReply:", "", "t"},
    {"isExtensionConnectedWithReply:", "", "b"},
    {"getExtensionSyncStatusWithReply:", "", "t"},
    {"getExtensionRuntimeStatusWithReply:", "", "t"},
    {"requestExtensionRuntimeRefreshWithReply:", "", "b"},
    {"subscribeToActivity:withReply:", "d", "be"},
    {"unsubscribeFromActivityWithReply:", "", "be"},
    {"pauseActivityStreamWithReply:", "", "be"},
    {"resumeActivityStreamWithReply:", "", "be"},
    {"queryActivity:limit:offset:withReply:", "dii", "Die"},
    {"getActivityCount:withReply:", "d", "ie"},
    {"clearActivityWithReply:", "", "be"},
    {"getSettingsWithReply:", "", "De"},
    {"getRecoveryInfoWithReply:", "", "De"},
    {"acknowledgeRecoveryWithReply:", "", "be"},
    {"updateSettings:withReply:", "d", "be"},
    {"getStats:withReply:", "t", "De"},
    {"getProfilesWithReply:", "", "De"},
    {"updateProfile:withReply:", "d", "De"},
    {"getProfileIDsWithRulesWithReply:", "", "De"},
    {"findOrCreateProfileWithBundlePath:withReply:", "t", "De"},
    {"getSigningInfoWithBundlePath:withReply:", "t", "De"},
    {"migrateRulesIdentityWithProfileID:identityTier:identityValue:withReply:", "ttt", "bie"},
};

} // namespace

TEST(AppDaemonProtocolTest, TheTableListsEverySelectorInOrderWithItsForms) {
    const auto& selectors = AppDaemonProtocol::interface().selectors();
    // ASSERT rather than EXPECT, so the indexed loop below never reads past either vector when the
    // counts differ.
    ASSERT_EQ(selectors.size(), expectedTable.size());
    for (std::size_t index = 0; index < selectors.size(); ++index) {
        // Labels every failure in this iteration with the selector it belongs to.
        SCOPED_TRACE(expectedTable[index].selector);
        EXPECT_EQ(selectors[index].name, expectedTable[index].selector);
        // Every application selector carries a reply, unlike the stream interface tested next.
        EXPECT_TRUE(selectors[index].hasReply);
        EXPECT_EQ(formOf(selectors[index].arguments), expectedTable[index].arguments);
        EXPECT_EQ(formOf(selectors[index].replyArguments), expectedTable[index].reply);
    }
}

TEST(AppDaemonProtocolTest, TheStreamInterfaceIsOneWay) {
    // The stream interface must have exactly five selectors, none with a reply. Only the first,
    // fourth and fifth argument forms are pinned here.
    const auto& selectors = AppStreamProtocol::interface().selectors();
    ASSERT_EQ(selectors.size(), 5u);
    for (const auto& selector : selectors) EXPECT_FALSE(selector.hasReply) << selector.name;
    EXPECT_EQ(formOf(selectors[0].arguments), "d");
    EXPECT_EQ(formOf(selectors[3].arguments), "t");
    EXPECT_EQ(formOf(selectors[4].arguments), "");
}

TEST(ErrorObjectArgumentTest, ADaemonErrorSurvivesTheArgumentForm) {
    const DaemonError error = DaemonError::invalidArgument("Invalid alert occurrence ID");
    const IpcArgument argument = errorObjectArgument(error.toErrorObject());
    // Checks that the argument fits the optional-dictionary slot, which is the 'e' letter in the
    // table.
    ASSERT_TRUE(argument.fits({ArgumentKind::dictionary, true}));
    const auto object = errorObjectFromArgument(argument);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->domain, "PellmarkCore.DaemonError");
    EXPECT_EQ(object->code, 11);
    // Round trip: the decoded object rebuilds an error equal to the original, so domain and code
    // carry enough to restore it.
    EXPECT_EQ(DaemonError::fromErrorObject(*object), error);
    // The localized description is the kind's prefix followed by the message given to
    // invalidArgument.
    EXPECT_EQ(object->userInfo.find("localizedDescription")->asText()->c_str(),
              std::string("Invalid argument: Invalid alert occurrence ID"));
}

TEST(ErrorObjectArgumentTest, AbsentAndMalformedArgumentsAreNoError) {
    // No error object yields an absent argument, and an absent argument decodes to no object.
    EXPECT_TRUE(errorObjectArgument(std::nullopt).isAbsent());
    EXPECT_FALSE(errorObjectFromArgument(IpcArgument::absent()));
    // A dictionary with a domain but no code is malformed and decodes to no object rather than a
    // partial one.
    Dictionary noCode;
    noCode.set("domain", Value("x"));
    EXPECT_FALSE(errorObjectFromArgument(IpcArgument::dictionary(noCode)));
}
