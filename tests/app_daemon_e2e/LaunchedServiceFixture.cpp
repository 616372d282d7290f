/*
 * Builds the launcher's unit descriptions for the daemon and the extension and reads back what the
 * launcher leaves in the runtime root, namely a service's log and its recorded pid. Both units get
 * TOLVANE_ROOT in their environment pointing at that root. Registration calls are posted to main,
 * and the exception_ptr their completion delivers is turned into text, with awaitValue bounding
 * each wait by waitLimit. TearDown runs the unregistration through the same path before the base
 * fixture's teardown runs.
 */
#include "app_daemon_e2e/LaunchedServiceFixture.hpp"

#include <signal.h>

#include <fstream>
#include <iterator>

#include "platform/system/ProcessStatus.hpp"

namespace pellmark::testing {

void LaunchedServiceE2ETest::TearDown() {
    // Unregisters only when the test created a launcher, and a reply other than "ok" fails the
    // test here.
    if (launcher_) {
        EXPECT_EQ(call([&](auto done) { launcher_->unregisterService(done); }), "ok");
    }
    AppClientE2ETest::TearDown();
}

LocalService LaunchedServiceE2ETest::daemonService(std::filesystem::path program) const {
    // The environment points TOLVANE_ROOT at the test's root, and the application and extension
    // sockets go with the unit.
    return {"tolvane-daemon.service", std::move(program), {}, {"TOLVANE_ROOT=" + root_.path()},
            {applicationSocket(), extensionSocket()}, root_.path()};
}

LocalService LaunchedServiceE2ETest::extensionService() const {
    // The member that carries the daemon's two sockets is empty here.
    return {"tolvane-extension.service", TOLVANE_EXTENSION_SIMULATED, {}, {"TOLVANE_ROOT=" + root_.path()}, {},
            root_.path()};
}

std::filesystem::path LaunchedServiceE2ETest::installDaemonBundle(const std::filesystem::path& bundle,
                                                                  const std::string& version) {
    // create_directories accepts folders that already exist, but copy_file below throws if the
    // program or its .sig is already there, so a bundle path can be filled only once.
    std::filesystem::create_directories(bundle / "Contents/MacOS");
    const auto program = bundle / "Contents/MacOS/TolvaneDaemon";
    // With its signature beside it, so the application still admits it.
    std::filesystem::copy_file(TOLVANE_DAEMON, program);
    std::filesystem::copy_file(std::string(TOLVANE_DAEMON) + ".sig", program.string() + ".sig");
    // The temporary stream writes and closes the file within this statement; version lands in
    // CFBundleShortVersionString, so "2.1" gives <string>2.1</string>.
    std::ofstream(bundle / "Contents/Info.plist")
        << "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>dev.dromlex.tolvane.daemon</string>"
        << "<key>CFBundleShortVersionString</key><string>" << version << "</string></dict></plist>";
    return program;
}

void LaunchedServiceE2ETest::onMain(Executor& main, const std::function<void()>& work) {
    std::promise<void> ran;
    main.post([&] {
        work();
        ran.set_value();
    });
    // If work throws, ran is never set, and this also ends as "main is stuck" after waitLimit.
    if (ran.get_future().wait_for(waitLimit) != std::future_status::ready) throw std::runtime_error("main is stuck");
}

std::string LaunchedServiceE2ETest::call(const std::function<void(ServiceRegistration::Completion)>& start) {
    // start runs on main, and the completion it receives fulfils awaitValue's promise; a null
    // exception_ptr means success.
    const auto error = awaitValue<std::exception_ptr>([&](auto done) { main.post([&start, done] { start(done); }); });
    return error ? failureText(error) : "ok";
}

std::string LaunchedServiceE2ETest::serviceLog(const std::string& service) const {
    // A missing log leaves the stream failed, and reading from it yields an empty string.
    std::ifstream file(root_.path() + "/" + service + ".log");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

pid_t LaunchedServiceE2ETest::recordedPid(const std::string& service) const {
    std::ifstream file(root_.path() + "/" + service + ".pid");
    pid_t pid = 0;
    // If the file is missing or does not start with a number, extraction fails and pid stays 0.
    file >> pid;
    return pid;
}

bool LaunchedServiceE2ETest::runs(pid_t pid) {
    // Pids of 0 or less are refused first, since kill would address a process group. Signal 0 only
    // probes, and readProcessStatus must also find the process.
    return pid > 0 && ::kill(pid, 0) == 0 && readProcessStatus(pid).has_value();
}

} // namespace pellmark::testing
