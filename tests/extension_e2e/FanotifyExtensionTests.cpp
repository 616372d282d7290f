// The real TolvaneExtension on fanotify, watching a temporary directory of
// the test only, against the test daemon: a pushed deny rule makes the
// kernel refuse a real program's open. Needs CAP_SYS_ADMIN (skipped
// without it). Whatever happens, the extension is killed before the
// directory goes, so no mark outlives the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "extension_e2e/ExtensionE2ESupport.hpp"

namespace pellmark::testing {
namespace {

class FanotifyExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = fanotifyUnavailable()) GTEST_SKIP() << *reason;
        std::filesystem::create_directory(guarded_);
        std::ofstream(secret_) << "top secret\n";
        std::ofstream(neighbour_) << "neighbour text\n";
        char cat[PATH_MAX];
        ASSERT_NE(::realpath("/bin/cat", cat), nullptr);
        cat_ = cat;
    }

    ExtensionRuntime runtime_;
    const std::string guarded_ = runtime_.path() + "/guarded";
    const std::string secret_ = guarded_ + "/secret";
    const std::string neighbour_ = guarded_ + "/neighbour";
    std::string cat_;
    // Declared after the directory: both end before it is removed.
    std::optional<DaemonProcess> daemon_;
    std::optional<ChildProcess> extension_;
};

TEST_F(FanotifyExtensionTest, ADenyRuleMakesCatFailWithEpermWhileItsNeighbourOpens) {
    daemon_.emplace(std::vector<std::string>{
        "--push", "identity,handling=allow/allow/allow,rulefile=4096,complete", "--rule-file",
        runtime_.writeRules({makeRule(secret_, Decision::deny())}), "--print-events", "yes"});
    extension_.emplace(TOLVANE_EXTENSION, std::vector<std::string>{"--watch-directory", guarded_});
    ASSERT_EQ(daemon_->lineStartingWith("status "), "status ready");

    EXPECT_EQ(runShell("cat " + secret_),
              (std::vector<std::string>{"cat: " + secret_ + ": Operation not permitted", "status=1"}));
    EXPECT_EQ(runShell("cat " + neighbour_), (std::vector<std::string>{"neighbour text", "status=0"}));
    const auto events = eventsThrough(*daemon_, secret_);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "authOpen deny globalRule " + cat_ + " " + secret_);

    // This process is no exception.
    errno = 0;
    EXPECT_EQ(::open(secret_.c_str(), O_RDONLY | O_CLOEXEC), -1);
    EXPECT_EQ(errno, EPERM);

    // An orderly end takes the guard away with it.
    extension_->signal(SIGTERM);
    EXPECT_EQ(extension_->wait(waitLimit), 0);
    EXPECT_EQ(runShell("cat " + secret_), (std::vector<std::string>{"top secret", "status=0"}));
}

} // namespace
} // namespace pellmark::testing
