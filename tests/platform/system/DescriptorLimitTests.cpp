#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>

#include "platform/system/DescriptorLimit.hpp"

namespace pellmark {
namespace {

// The soft limit goes up to the hard one, and a limit already there stays.
TEST(DescriptorLimitTests, TheSoftLimitIsRaisedToTheHardOne) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max < 2 || original.rlim_max == RLIM_INFINITY) {
        GTEST_SKIP() << "no finite hard limit to raise to";
    }
    rlimit lowered = original;
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_max - 1, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    EXPECT_EQ(raiseDescriptorLimit(), original.rlim_max);
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, original.rlim_max);
    EXPECT_EQ(raiseDescriptorLimit(), original.rlim_max);

    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
}

} // namespace
} // namespace pellmark
