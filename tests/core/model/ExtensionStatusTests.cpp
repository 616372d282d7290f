/*
 * Checks the raw texts of the extension runtime and sync status enums, which must match exactly in
 * case and without padding. It also checks that only one runtime status calls for the setup
 * wizard.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/ExtensionRuntimeStatus.hpp"
#include "core/model/ExtensionSyncStatus.hpp"

using namespace pellmark;
using namespace pellmark::testing;

TEST(ExtensionStatusTests, RuntimeStatusTexts) {
    using S = ExtensionRuntimeStatus;
    expectRawTexts<S>({{S::unknown, "unknown"},
                       {S::ready, "ready"},
                       {S::fullDiskAccessNotGranted, "fullDiskAccessNotGranted"},
                       {S::startupFailed, "startupFailed"}},
                      {"Ready", "READY", "ready ", " ready", "startupfailed", ""});
    // A number or a one-key object is reported as a type mismatch.
    EXPECT_EQ(decodingFailure<S>("1").kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(decodingFailure<S>(R"({"ready":{}})").kind(), DecodingError::Kind::typeMismatch);
}

TEST(ExtensionStatusTests, OnlyMissingFullDiskAccessNeedsTheSetupWizard) {
    // Walks every runtime case, so each one is checked against the single status expected to need
    // the wizard.
    for (auto status : allCases<ExtensionRuntimeStatus>()) {
        EXPECT_EQ(requiresSetupWizard(status), status == ExtensionRuntimeStatus::fullDiskAccessNotGranted)
            << rawValue(status);
    }
}

TEST(ExtensionStatusTests, SyncStatusTexts) {
    using S = ExtensionSyncStatus;
    expectRawTexts<S>({{S::disconnected, "disconnected"}, {S::connected, "connected"}, {S::synced, "synced"}},
                      {"Synced", "linked", "synced "});
}
