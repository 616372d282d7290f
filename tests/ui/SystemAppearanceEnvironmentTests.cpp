#include "tests/ui/KitTestSupport.hpp"

#include "ui/appearance/SystemAppearanceEnvironment.hpp"

#include <cstdlib>

namespace pellmark::test {
namespace {

// Without a settings portal (the tests run on no desktop) the darkness is
// the starting palette's, unless TOLVANE_APPEARANCE forces it.
TEST(SystemAppearanceEnvironmentTest, OverrideWinsOverWhatTheDesktopSays) {
    setenv("TOLVANE_APPEARANCE", "dark", 1);
    SystemAppearanceEnvironment dark;
    EXPECT_TRUE(dark.prefersDark());
    setenv("TOLVANE_APPEARANCE", "light", 1);
    EXPECT_FALSE(dark.prefersDark());
    unsetenv("TOLVANE_APPEARANCE");
    SystemAppearanceEnvironment plain;
    if (!plain.hasPortal()) {
        EXPECT_FALSE(plain.increasedContrast());
        EXPECT_FALSE(plain.reducedMotion());
    }
}

} // namespace
} // namespace pellmark::test
