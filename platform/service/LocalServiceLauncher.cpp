/*
 * Runs one LocalService as a registered service without a service manager. A marker file in the
 * state directory stands for the registration, a pid file holding the pid and start time lets a
 * later launcher find the program, and a log file takes its output. All work runs on the worker's
 * single thread, so process_ and supervision_ are touched from that thread only. Registering
 * writes the marker, starts or adopts the program, waits for its sockets and then starts
 * supervision, which checks every supervisionInterval and starts an ended program again after
 * restartDelay. Each supervision chain carries a generation number, and bumping supervision_ ends
 * every older chain at its next step.
 */
#include "platform/service/LocalServiceLauncher.hpp"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/service/ServiceLog.hpp"
#include "platform/system/RuntimeDirectory.hpp"

namespace pellmark {
namespace {

using Kind = ServiceRegistrationError::Kind;

bool pathExists(const std::filesystem::path& path) {
    std::error_code ignored;
    // Errors such as a denied permission count as absent.
    return std::filesystem::exists(path, ignored);
}

} // namespace

LocalServiceLauncher::LocalServiceLauncher(LocalService service, Executor& callbacks)
    : service_(std::move(service)), worker_(callbacks) {
    // A program registered by an earlier launch is watched again.
    worker_.queue().post([this] {
        if (registered()) startSupervising();
    });
}

// Stopping the worker drops the pending supervision tasks; the program is neither signalled nor
// waited for.
LocalServiceLauncher::~LocalServiceLauncher() { worker_.stop(); }

void LocalServiceLauncher::status(StatusCompletion done) {
    worker_.call<ServiceRegistrationStatus>([this] { return readStatus(); }, std::move(done));
}

void LocalServiceLauncher::registerService(Completion done) {
    worker_.call([this] { registerAndStart(); }, std::move(done));
}

void LocalServiceLauncher::unregisterService(Completion done) {
    worker_.call([this] { stopAndUnregister(); }, std::move(done));
}

void LocalServiceLauncher::restartService(Completion done) {
    worker_.call([this] { restart(); }, std::move(done));
}

std::filesystem::path LocalServiceLauncher::markerPath() const {
    return service_.stateDirectory / (service_.name + ".registered");
}
std::filesystem::path LocalServiceLauncher::pidPath() const { return service_.stateDirectory / (service_.name + ".pid"); }
std::filesystem::path LocalServiceLauncher::logPath() const { return service_.stateDirectory / (service_.name + ".log"); }

bool LocalServiceLauncher::registered() const { return pathExists(markerPath()); }

ServiceRegistrationStatus LocalServiceLauncher::readStatus() const {
    // A program that is not executable reports notFound whether or not the marker exists.
    if (::access(service_.program.c_str(), X_OK) != 0) return ServiceRegistrationStatus::notFound;
    return registered() ? ServiceRegistrationStatus::enabled : ServiceRegistrationStatus::notRegistered;
}

void LocalServiceLauncher::registerAndStart() {
    if (::access(service_.program.c_str(), X_OK) != 0) {
        throw ServiceRegistrationError(Kind::notFound, "Program " + service_.program.string() + " not found");
    }
    ensureDirectory(service_.stateDirectory, 0700);
    // The marker is written before the program starts, so if starting fails the marker stays and
    // readStatus still reports enabled.
    std::ofstream(markerPath()) << service_.program.string() << '\n';
    ensureStarted();
    waitUntilReady();
    startSupervising();
    serviceRegistrationLog().info("Registered and started {} (pid {})", service_.name, process_->pid());
}

void LocalServiceLauncher::stopAndUnregister() {
    // Dropped first, so the supervision starts nothing while it stops.
    std::error_code ignored;
    std::filesystem::remove(markerPath(), ignored);
    // Bumping the generation ends the supervision chains even if removing the marker failed.
    ++supervision_;
    stopProgram();
    serviceRegistrationLog().info("Stopped and unregistered {}", service_.name);
}

void LocalServiceLauncher::restart() {
    if (!registered()) {
        throw ServiceRegistrationError(Kind::failed, service_.name + " is not registered");
    }
    // stopProgram clears process_ and removes the pid file, so ensureStarted finds no recorded
    // process and spawns a fresh one.
    stopProgram();
    ensureStarted();
    waitUntilReady();
    startSupervising();
    serviceRegistrationLog().info("Restarted {} (pid {})", service_.name, process_->pid());
}

std::optional<LaunchedProcess> LocalServiceLauncher::recordedProcess() const {
    std::ifstream file(pidPath());
    pid_t pid = 0;
    std::uint64_t startTime = 0;
    // A missing or malformed pid file yields no process, and adopt refuses a pid whose start time
    // differs.
    if (!(file >> pid >> startTime)) return std::nullopt;
    return LaunchedProcess::adopt(pid, startTime);
}

void LocalServiceLauncher::ensureStarted() {
    // Preference order: the held process while it runs, then the one named in the pid file, then a
    // new spawn.
    if (process_ && process_->running()) return;
    process_ = recordedProcess();
    if (process_) return;
    try {
        process_ = LaunchedProcess::spawn(service_.program, service_.arguments, service_.environment, logPath());
    } catch (const std::system_error& error) {
        throw ServiceRegistrationError(Kind::failed, error.what());
    }
    // Only a freshly spawned program gets its pid file written, as "pid startTime" on one line,
    // which recordedProcess reads back.
    std::ofstream(pidPath()) << process_->pid() << ' ' << process_->startTime() << '\n';
}

void LocalServiceLauncher::waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + readyLimit;
    for (;;) {
        bool ready = true;
        // With no sockets listed, ready is true at once.
        for (const auto& socket : service_.sockets) ready = ready && pathExists(socket);
        if (ready) return;
        if (!process_->running()) {
            // The zero-limit wait reaps an ended child so exitStatus holds its code for the
            // message; an adopted process reports -1.
            process_->waitForExit(std::chrono::milliseconds(0));
            throw ServiceRegistrationError(Kind::failed, service_.name + " ended with status " +
                                                             std::to_string(process_->exitStatus()) +
                                                             " before it served; see " + logPath().string());
        }
        // Checked after the sockets and liveness, so with 20 ms sleeps the 20 s readyLimit allows
        // about 1000 checks.
        if (std::chrono::steady_clock::now() >= deadline) {
            throw ServiceRegistrationError(Kind::failed, service_.name + " did not serve within " +
                                                             std::to_string(readyLimit.count()) + " s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void LocalServiceLauncher::stopProgram() {
    // Falls back to the pid file, so a program started by an earlier launcher is stopped too.
    if (!process_ || !process_->running()) process_ = recordedProcess();
    if (process_) {
        process_->signal(SIGTERM);
        // SIGKILL follows only after stopLimit (15 s) without an exit, and the wait after it is at
        // most another 15 s.
        if (!process_->waitForExit(stopLimit)) {
            serviceRegistrationLog().error("{} did not stop within {} s; killing it", service_.name, stopLimit.count());
            process_->signal(SIGKILL);
            process_->waitForExit(stopLimit);
        }
        process_.reset();
    }
    std::error_code ignored;
    std::filesystem::remove(pidPath(), ignored);
    // An orderly stop removes them; a killed program leaves them behind.
    for (const auto& socket : service_.sockets) std::filesystem::remove(socket, ignored);
}

void LocalServiceLauncher::startSupervising() {
    // Each call makes a new generation, so every earlier chain returns at its next check.
    const std::uint64_t generation = ++supervision_;
    worker_.queue().postAfter(supervisionInterval, [this, generation] { supervise(generation); });
}

void LocalServiceLauncher::supervise(std::uint64_t generation) {
    // Unregistering removes the marker and bumps the generation, and either one ends the chain
    // here.
    if (generation != supervision_ || !registered()) return;
    // On the first check after construction this adopts a program from an earlier launch.
    if (!process_) process_ = recordedProcess();
    if (process_ && process_->running()) {
        worker_.queue().postAfter(supervisionInterval, [this, generation] { supervise(generation); });
        return;
    }
    if (process_) {
        // The zero-limit wait reaps the ended child, so the log line can show its exit status.
        process_->waitForExit(std::chrono::milliseconds(0));
        serviceRegistrationLog().error("{} ended with status {}; starting it again", service_.name, process_->exitStatus());
        process_.reset();
    }
    worker_.queue().postAfter(restartDelay, [this, generation] {
        // Checked again because unregister or restart may have run during the restartDelay.
        if (generation != supervision_ || !registered()) return;
        try {
            ensureStarted();
            waitUntilReady();
            serviceRegistrationLog().info("Started {} again (pid {})", service_.name, process_->pid());
        } catch (const std::exception& error) {
            serviceRegistrationLog().error("Cannot start {} again: {}", service_.name, error.what());
        }
        // This is rescheduled even after a failed start, so while registered a failing program is
        // retried about every 1.2 s (restartDelay 1 s plus the 200 ms interval).
        worker_.queue().postAfter(supervisionInterval, [this, generation] { supervise(generation); });
    });
}

} // namespace pellmark
