// What the extension last told the daemon about its kernel client, and what
// it must tell it again after the next registration.
#include <gtest/gtest.h>

#include <optional>

#include "extension/RuntimeStatusState.hpp"

namespace pellmark {
namespace {

using Status = ExtensionRuntimeStatus;
using Maybe = std::optional<Status>;

TEST(RuntimeStatusStateTest, KeepsAFailedStatusUntilThatStatusIsDelivered) {
    RuntimeStatusState state;
    EXPECT_EQ(state.statusToResend(), std::nullopt); // nothing reported: nothing to resend

    // (step, last known, pending, to resend)
    const struct {
        const char* step;
        std::function<void()> apply;
        Maybe lastKnown;
        Maybe pending;
        Maybe resend;
    } steps[] = {
        {"sending ready", [&] { state.recordSending(Status::ready); }, Status::ready, std::nullopt, Status::ready},
        {"ready delivered", [&] { state.recordReply(true, Status::ready); }, Status::ready, std::nullopt,
         Status::ready},
        {"startupFailed lost", [&] { state.recordReply(false, Status::startupFailed); }, Status::startupFailed,
         Status::startupFailed, Status::startupFailed},
        {"sending fda", [&] { state.recordSending(Status::fullDiskAccessNotGranted); },
         Status::fullDiskAccessNotGranted, Status::startupFailed, Status::startupFailed},
        // Another status delivered does not deliver the pending one.
        {"fda delivered", [&] { state.recordReply(true, Status::fullDiskAccessNotGranted); },
         Status::fullDiskAccessNotGranted, Status::startupFailed, Status::startupFailed},
        {"startupFailed delivered", [&] { state.recordReply(true, Status::startupFailed); }, Status::startupFailed,
         std::nullopt, Status::startupFailed},
        {"reset", [&] { state.reset(); }, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.apply();
        EXPECT_EQ(state.lastKnownStatus(), s.lastKnown);
        EXPECT_EQ(state.pendingStatus(), s.pending);
        EXPECT_EQ(state.statusToResend(), s.resend);
    }
}

} // namespace
} // namespace pellmark
