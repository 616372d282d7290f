// The extension's states, their texts and the combined status, as tables.
#include <gtest/gtest.h>

#include "app/lifecycle/BannerDisplayable.hpp"
#include "app/lifecycle/ExtensionManagerError.hpp"
#include "app/lifecycle/ExtensionStatus.hpp"

namespace pellmark::testing {
namespace {

using Install = ExtensionInstallState;
using Runtime = ExtensionRuntimeState;
using Status = ExtensionStatus;

// Each install state is crossed with all five runtime states. Only installed depends on the
// runtime: running gives activated, and any other runtime gives registeredNotRunning. Every other
// install state maps to the same status whatever the runtime.
TEST(ExtensionStatusTest, TheStatusOfEachInstallAndRuntimeState) {
    const Runtime runtimes[] = {Runtime::unknown, Runtime::verifying, Runtime::running, Runtime::disconnected,
                                Runtime::failed};
    const struct {
        Install install;
        Status whenRunning;
        Status otherwise;
    } cases[] = {
        {Install::notInstalled, Status::notInstalled, Status::notInstalled},
        // A stale "running" never hides an activation under way.
        {Install::activating, Status::activating, Status::activating},
        {Install::installed, Status::activated, Status::registeredNotRunning},
        {Install::deactivating, Status::deactivating, Status::deactivating},
        {Install::needsApproval, Status::needsApproval, Status::needsApproval},
        {Install::needsReboot, Status::needsReboot, Status::needsReboot},
        {Install::failed, Status::failed, Status::failed},
    };
    for (const auto& c : cases) {
        for (const Runtime runtime : runtimes) {
            // On failure the message names the raw install and runtime pair that broke the rule.
            EXPECT_EQ(deriveExtensionStatus(c.install, runtime),
                      runtime == Runtime::running ? c.whenRunning : c.otherwise)
                << rawValue(c.install) << " / " << rawValue(runtime);
        }
    }
}

// Parsing a raw status needs an exact match. Different capitals, the empty string, and names of
// runtime or install states that are not status names all give nullopt.
TEST(ExtensionStatusTest, RawTextsAreExactAndDisplayTextsEndInThreeFullStops) {
    EXPECT_EQ(extensionStatusFromRaw("registeredNotRunning"), Status::registeredNotRunning);
    for (const char* text : {"RegisteredNotRunning", "", "verifying", "installed"}) {
        EXPECT_EQ(extensionStatusFromRaw(text), std::nullopt) << text;
    }
    EXPECT_EQ(extensionInstallStateFromRaw("installed"), Install::installed);
    EXPECT_EQ(extensionRuntimeStateFromRaw("disconnected"), Runtime::disconnected);
    EXPECT_EQ(extensionRuntimeStateFromRaw("Running"), std::nullopt);
    const struct {
        Status status;
        const char* text;
    } displays[] = {
        {Status::notInstalled, "Not Installed"}, {Status::activating, "Activating..."},
        {Status::activated, "Activated"},        {Status::deactivating, "Deactivating..."},
        {Status::needsApproval, "Needs Approval"}, {Status::needsReboot, "Needs Reboot"},
        {Status::registeredNotRunning, "Verifying..."}, {Status::failed, "Failed"},
    };
    for (const auto& d : displays) EXPECT_EQ(displayText(d.status), d.text);
}

TEST(ExtensionStatusTest, ErrorsCarryTheirOwnTextsAndCompareByCaseAndPayload) {
    using Kind = ExtensionManagerError::Kind;
    // The kind's prefix is kept even with an empty detail, so the colon and space remain.
    // unknownResult has no detail at all.
    EXPECT_STREQ(ExtensionManagerError(Kind::activationFailed, "").what(), "Activation failed: ");
    EXPECT_STREQ(ExtensionManagerError(Kind::deactivationFailed, "no").what(), "Deactivation failed: no");
    EXPECT_STREQ(ExtensionManagerError(Kind::unknownResult).what(), "Unknown extension result");
    // Errors are equal only when both kind and detail match. Changing either one makes them
    // unequal.
    EXPECT_EQ(ExtensionManagerError(Kind::activationFailed, "x"), ExtensionManagerError(Kind::activationFailed, "x"));
    EXPECT_FALSE(ExtensionManagerError(Kind::activationFailed, "x") ==
                 ExtensionManagerError(Kind::deactivationFailed, "x"));
    EXPECT_FALSE(ExtensionManagerError(Kind::activationFailed, "x") == ExtensionManagerError(Kind::activationFailed, "y"));
}

// Only needsApproval, needsReboot and failed map to a visible banner state. Every other status
// gives hidden.
TEST(ExtensionStatusTest, OnlyApprovalRebootAndFailureShowABanner) {
    const struct {
        Status status;
        ExtensionBannerState banner;
    } cases[] = {
        {Status::notInstalled, ExtensionBannerState::hidden},   {Status::activating, ExtensionBannerState::hidden},
        {Status::activated, ExtensionBannerState::hidden},      {Status::deactivating, ExtensionBannerState::hidden},
        {Status::registeredNotRunning, ExtensionBannerState::hidden},
        {Status::needsApproval, ExtensionBannerState::needsApproval},
        {Status::needsReboot, ExtensionBannerState::needsReboot}, {Status::failed, ExtensionBannerState::failed},
    };
    for (const auto& c : cases) EXPECT_EQ(extensionBannerState(c.status), c.banner) << rawValue(c.status);
    // A hidden banner, for the extension or the daemon, displays as a default-constructed
    // BannerDisplayable.
    EXPECT_EQ(display(ExtensionBannerState::hidden), BannerDisplayable{});
    EXPECT_EQ(display(DaemonBannerState::hidden), BannerDisplayable{});
    const BannerDisplayable failed = display(ExtensionBannerState::failed);
    EXPECT_EQ(failed.title, "Extension Failed");
    EXPECT_EQ(failed.actionTitle, "Re-activate");
    EXPECT_EQ(failed.iconTintColor, BannerColor::systemRed);
    const BannerDisplayable daemon = display(DaemonBannerState::unavailable);
    EXPECT_TRUE(daemon.isVisible);
    EXPECT_EQ(daemon.title, "Daemon Unavailable");
    EXPECT_EQ(daemon.actionTitle, "Retry Now");
}

} // namespace
} // namespace pellmark::testing
