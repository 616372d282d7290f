/*
 * Pins the fixed identifier strings, checks that a named logger's messages land only under that
 * logger's category, and checks that the bundle version is the short version string of whichever
 * main bundle the opener supplies, or "unknown".
 */
#include <gtest/gtest.h>

#include "core/model/PellmarkConstants.hpp"
#include "platform/bundle/FakeBundleOpener.hpp"
#include "platform/bundle/RealBundleOpener.hpp"
#include "platform/log/LogCapture.hpp"

using namespace pellmark;

TEST(PellmarkConstantsTests, Texts) {
    EXPECT_EQ(PellmarkConstants::logSubsystem, "dev.dromlex.tolvane");
    EXPECT_EQ(PellmarkConstants::daemonExtensionListenerReadyNotification,
              "dev.dromlex.tolvane.daemon.extensionListenerReady");
    EXPECT_EQ(PellmarkConstants::esReadyDarwinNotification, "dev.dromlex.tolvane.extension.esReady");
}

TEST(PellmarkConstantsTests, LoggerWritesUnderItsCategory) {
    log::LogCapture capture;
    // The capture holds the formatted text, so the {} placeholder is already filled with 3 when
    // the message is stored under "rule-sync".
    PellmarkConstants::logger("rule-sync").notice("Pushed {} rules", 3);
    EXPECT_EQ(capture.messages("rule-sync"), (std::vector<std::string>{"Pushed 3 rules"}));
    EXPECT_TRUE(capture.messages("daemon").empty());
}

TEST(PellmarkConstantsTests, BundleVersionIsTheShortVersionStringOrUnknown) {
    FakeBundleOpener opener;
    EXPECT_EQ(PellmarkConstants::bundleVersion(opener), "unknown");

    // A bundle that has only CFBundleVersion still yields "unknown", so the build number is never
    // used in place of the short version.
    opener.setMainBundle(Bundle("/opt/tolvane/Tolvane.app", {{"CFBundleVersion", "42"}}));
    EXPECT_EQ(PellmarkConstants::bundleVersion(opener), "unknown");

    // Read afresh on every call.
    opener.setMainBundle(Bundle("/opt/tolvane/Tolvane.app", {{"CFBundleShortVersionString", "1.9"}}));
    EXPECT_EQ(PellmarkConstants::bundleVersion(opener), "1.9");

    // The test program itself has no bundle information.
    EXPECT_EQ(PellmarkConstants::bundleVersion(RealBundleOpener()), "unknown");
}
