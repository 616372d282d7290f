// The fixtures of the daemon's end-to-end tests: a runtime root of the
// test's own holding the build's trust anchors, the daemon's database file
// in it, a guarded folder beside the database (never holding it: a watched
// database would put the daemon's own writes under the extension's
// verdict), and the real daemon and extension as child processes that log
// into the root. A failed test prints those logs.
//
// Declared after the root, the programs end before it is removed, so no
// fanotify mark outlives the folder it watches.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "daemon_e2e/DaemonDatabaseFile.hpp"
#include "daemon_e2e/LoggedProgram.hpp"
#include "support/GuardedProgramSupport.hpp"

namespace pellmark::testing {

// The outcome of one open(2) of the test process and how long it took.
struct TimedOpen {
    int error = 0; // errno, or 0 when it opened
    std::chrono::steady_clock::duration took{};
};
TimedOpen openTimed(const std::string& path);

class DaemonE2ETest : public ::testing::Test {
protected:
    DaemonE2ETest();
    void TearDown() override;

    // Starts the daemon and waits until both of its listeners serve.
    ::testing::AssertionResult startDaemon();
    // SIGTERM, then its exit status.
    int stopDaemon();
    // The daemon's socket for the extension, and the application's.
    std::string extensionSocket() const;
    std::string applicationSocket() const;

    // The extension on fanotify, watching the guarded folder only.
    void startExtension();
    // Waits until this process's own open of `path` is refused: the
    // extension runs on a rule set that denies it.
    ::testing::AssertionResult waitUntilDenied(const std::string& path) const;
    // A file in the guarded folder with `text` in it; its path.
    std::string guardedFile(const std::string& name, const std::string& text = "text\n") const;
    // What `cat` of `path` prints, then "status=N".
    std::vector<std::string> cat(const std::string& path) const;
    // What it prints when the open was refused.
    std::vector<std::string> refusedCat(const std::string& path) const;

    TrustedRuntimeRoot root_;
    const std::string guarded_;
    const DaemonDatabaseFile database_;
    // /bin/cat as the kernel names the running program, and this test program.
    const std::string cat_;
    const std::string self_;
    std::optional<LoggedProgram> daemon_;
    std::optional<LoggedProgram> extension_;

private:
    int daemonStarts_ = 0;
};

// Needs root: the daemon admits only root's extension.
class RootDaemonE2ETest : public DaemonE2ETest {
protected:
    void SetUp() override;
};

// Needs the kernel's file-access permission events (root, CAP_SYS_ADMIN).
class GuardedDaemonE2ETest : public DaemonE2ETest {
protected:
    void SetUp() override;
};

} // namespace pellmark::testing
