/*
 * Implements the end-to-end fixtures. Construction makes the guarded folder inside the runtime
 * root and resolves /bin/cat and the test binary through canonical paths, so they compare equal to
 * the process paths stored with activity. startDaemon and startExtension launch the real programs
 * as LoggedProgram children logging into the root. TearDown scans those logs for sanitizer reports
 * and, once the test has failed, prints their last lines. openTimed measures a single open of the
 * test process itself.
 */
#include "daemon_e2e/DaemonE2EFixture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "support/AsyncTestSupport.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark::testing {

namespace {

// The last lines of a log, enough to see how a failure came about.
std::string tailOf(const std::string& file, std::size_t lines) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    std::string tail;
    // With 200 lines and lines = 80, output starts at index 120; a log shorter than 80 lines is
    // printed whole.
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) tail += all[i] + "\n";
    return tail;
}

} // namespace

TimedOpen openTimed(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // errno is read before close runs, so close cannot overwrite the open's error.
    TimedOpen outcome{fd < 0 ? errno : 0, std::chrono::steady_clock::now() - start};
    if (fd >= 0) ::close(fd);
    return outcome;
}

DaemonE2ETest::DaemonE2ETest()
    : guarded_(root_.path() + "/guarded"), database_(root_.path()),
      cat_(std::filesystem::canonical("/bin/cat").string()),
      self_(std::filesystem::canonical("/proc/self/exe").string()) {
    std::filesystem::create_directory(guarded_);
}

void DaemonE2ETest::TearDown() {
    std::vector<std::filesystem::path> logs;
    // Picks up every daemon-N.log from each start and extension.log.
    for (const auto& entry : std::filesystem::directory_iterator(root_.path())) {
        if (entry.path().extension() == ".log") logs.push_back(entry.path());
    }
    // The programs are built with the tests' sanitizers; a report in their
    // logs fails the test even when it did not change what the test saw.
    for (const auto& log : logs) {
        std::ifstream in(log, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            for (const char* report : {"ERROR: AddressSanitizer", "WARNING: ThreadSanitizer", "runtime error:"}) {
                if (line.find(report) != std::string::npos) ADD_FAILURE() << log.filename().string() << ": " << line;
            }
        }
    }
    // Logs are dumped only on failure, including a failure added by the sanitizer scan just above.
    if (!HasFailure()) return;
    for (const auto& log : logs) {
        std::cerr << "---- last lines of " << log.filename().string() << "\n" << tailOf(log.string(), 80);
    }
}

::testing::AssertionResult DaemonE2ETest::startDaemon() {
    // The previous program object is released before the next is built; the counter gives each
    // start its own log, so a restart keeps daemon-1.log beside daemon-2.log.
    daemon_.reset();
    daemon_.emplace(TOLVANE_DAEMON, std::vector<std::string>{},
                    root_.path() + "/daemon-" + std::to_string(++daemonStarts_) + ".log");
    if (!daemon_->waitForLog("Daemon started with both XPC listeners")) {
        return ::testing::AssertionFailure() << "the daemon did not come up; it logged:\n" << daemon_->log();
    }
    return ::testing::AssertionSuccess();
}

int DaemonE2ETest::stopDaemon() {
    // Requires daemon_ to hold a program started by startDaemon.
    daemon_->signal(SIGTERM);
    return daemon_->wait();
}

std::string DaemonE2ETest::extensionSocket() const {
    return XPCServiceIdentifiers::serviceSocketPath(XPCServiceIdentifiers::daemonExtension).string();
}

std::string DaemonE2ETest::applicationSocket() const {
    return XPCServiceIdentifiers::serviceSocketPath(XPCServiceIdentifiers::daemon).string();
}

void DaemonE2ETest::startExtension() {
    // A second call replaces the running extension object and reuses the same log name.
    extension_.emplace(TOLVANE_EXTENSION, std::vector<std::string>{"--watch-directory", guarded_},
                       root_.path() + "/extension.log");
}

::testing::AssertionResult DaemonE2ETest::waitUntilDenied(const std::string& path) const {
    // Open before the extension has its rules; refused from then on.
    if (eventually([&] { return openTimed(path).error == EPERM; }, waitLimit, std::chrono::milliseconds(50))) {
        // Polled every 50 ms until waitLimit runs out.
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the open of " << path << " was never refused";
}

std::string DaemonE2ETest::guardedFile(const std::string& name, const std::string& text) const {
    const std::string path = guarded_ + "/" + name;
    // The temporary stream truncates any existing file and flushes and closes at the end of this
    // statement, so the text is on disk before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::vector<std::string> DaemonE2ETest::cat(const std::string& path) const { return runProgram(cat_, {path}); }

std::vector<std::string> DaemonE2ETest::refusedCat(const std::string& path) const {
    // Matches cat's message only for names cat prints unquoted; odd names need a suffix check
    // instead.
    return {cat_ + ": " + path + ": Operation not permitted", "status=1"};
}

void RootDaemonE2ETest::SetUp() {
    if (::geteuid() != 0) GTEST_SKIP() << "the daemon admits only an extension that runs as root";
}

void GuardedDaemonE2ETest::SetUp() {
    if (const auto reason = fanotifyUnavailable()) GTEST_SKIP() << *reason;
}

} // namespace pellmark::testing
