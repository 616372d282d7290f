/*
 * Checks that values wrapped in priv() are replaced by "<private>" only while redaction is on,
 * that a format spec such as {:>6} is not applied to the placeholder, that plain arguments are
 * never redacted, and that setting the flag returns its previous value.
 */
#include <gtest/gtest.h>

#include "platform/log/LogCapture.hpp"
#include "platform/log/Logger.hpp"
#include "platform/log/LogTestSupport.hpp"

namespace pellmark::log {
namespace {

using testing::ScopedMinimumLevel;
using testing::ScopedRedaction;

TEST(PrivateTests, PrivateValuesAreRedactedOnlyWhenRedactionIsOn) {
    ScopedMinimumLevel quiet(LogLevel::fault);
    const std::string path = "/home/ana/.ssh/id_ed25519";
    const auto logAll = [&](const Logger& log) {
        log.notice("Denied {} for {}", "ssh", priv(path));
        // Redacted, the width spec is dropped: "pid=<private>" with no padding. Unredacted, 4242
        // is right-aligned to width 6, giving "  4242".
        log.notice("pid={:>6} uid={}", priv(4242), 1000);
        log.notice("target={}", priv("literal"));
        log.notice("plain {}", path);
    };
    const struct {
        bool redacted;
        std::vector<std::string> expected;
    } cases[] = {
        {true, {"Denied ssh for <private>", "pid=<private> uid=1000", "target=<private>",
                "plain /home/ana/.ssh/id_ed25519"}},
        {false, {"Denied ssh for /home/ana/.ssh/id_ed25519", "pid=  4242 uid=1000", "target=literal",
                 "plain /home/ana/.ssh/id_ed25519"}},
    };
    for (const auto& c : cases) {
        // Each case sets the flag and opens a fresh capture, so lines from the other case are
        // never counted.
        ScopedRedaction redaction(c.redacted);
        LogCapture capture;
        logAll(logger("privacy"));
        EXPECT_EQ(capture.messages("privacy"), c.expected) << "redacted=" << c.redacted;
    }
}

TEST(PrivateTests, SettingReturnsThePreviousValue) {
    // The flag is flipped and then put back, so later tests see the original setting.
    const bool original = privateValuesRedacted();
    EXPECT_EQ(setPrivateValuesRedacted(!original), original);
    EXPECT_EQ(privateValuesRedacted(), !original);
    EXPECT_EQ(setPrivateValuesRedacted(original), !original);
}

} // namespace
} // namespace pellmark::log
