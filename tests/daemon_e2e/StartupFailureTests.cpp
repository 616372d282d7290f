// A daemon that cannot do its work does not linger: a database that cannot
// be opened, or a listener it cannot make (another daemon serves the
// sockets), ends it with status 1 and says why, and nothing of it serves.
// Neither needs root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/model/PellmarkConstants.hpp"
#include "daemon_e2e/DaemonE2EFixture.hpp"

namespace pellmark::testing {
namespace {

// The lines of `log` that hold `text`.
std::vector<std::string> linesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < log.size()) {
        const auto end = std::min(log.find('\n', start), log.size());
        const std::string line = log.substr(start, end - start);
        if (line.find(text) != std::string::npos) found.push_back(line);
        start = end + 1;
    }
    return found;
}

// The text after the logger's name: "<time> <level> <subsystem>[daemon]: <text>".
std::string messageOf(const std::string& line) {
    const auto at = line.find("[daemon]: ");
    return at == std::string::npos ? line : line.substr(at + 10);
}

TEST_F(DaemonE2ETest, ADatabaseThatCannotBeOpenedEndsTheDaemonWithStatusOne) {
    // A file where the database's folder belongs: nothing can be created there.
    const std::filesystem::path folder = std::filesystem::path(database_.path()).parent_path();
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "not a folder\n";

    LoggedProgram daemon(TOLVANE_DAEMON, {}, root_.path() + "/daemon.log");
    EXPECT_EQ(daemon.wait(), 1);
    const std::string log = daemon.log();
    const auto failed = linesWith(log, "Failed to initialize database: ");
    ASSERT_EQ(failed.size(), 1u) << log;
    EXPECT_NE(failed[0].find(" error "), std::string::npos) << failed[0];
    EXPECT_EQ(messageOf(failed[0]).rfind("Failed to initialize database: ", 0), 0u) << failed[0];
    const auto fault = linesWith(log, "Daemon cannot start without a persistent database");
    ASSERT_EQ(fault.size(), 1u) << log;
    EXPECT_NE(fault[0].find(" fault "), std::string::npos) << fault[0];
    EXPECT_EQ(messageOf(fault[0]), "Daemon cannot start without a persistent database");
    // No service came up, and no extension was told to register.
    EXPECT_FALSE(std::filesystem::exists(extensionSocket()));
    EXPECT_FALSE(std::filesystem::exists(applicationSocket()));
    EXPECT_FALSE(std::filesystem::exists(root_.notificationDirectory() + "/" +
                                         std::string(PellmarkConstants::daemonExtensionListenerReadyNotification)));
}

TEST_F(DaemonE2ETest, ASecondDaemonThatCannotListenEndsWithStatusOneAndLeavesTheFirstServing) {
    ASSERT_TRUE(startDaemon());
    LoggedProgram second(TOLVANE_DAEMON, {}, root_.path() + "/second-daemon.log");
    EXPECT_EQ(second.wait(), 1);
    EXPECT_EQ(second.countInLog("Failed to start the XPC listeners: "), 1u) << second.log();
    EXPECT_EQ(second.countInLog("Daemon cannot serve without its XPC listeners"), 1u);
    EXPECT_EQ(second.countInLog("Daemon started with both XPC listeners"), 0u);

    EXPECT_FALSE(daemon_->hasEnded());
    EXPECT_TRUE(std::filesystem::exists(extensionSocket()));
    EXPECT_EQ(stopDaemon(), 0);
}

} // namespace
} // namespace pellmark::testing
