// What the guard costs an opener: open()+close() of a file inside a watched
// directory against the same on a file outside it ("ratio") and on a file
// that a bare responder of this process allows unseen, the floor of any
// fanotify guard ("vs_floor"; "median_vs_floor" compares the medians of
// the single opens, which a loaded machine disturbs least), all in the same
// iterations. The guard runs in a child process
// (its own opens would be answered without asking the handler) with a
// handler that allows: "handler" measures the full round trip through the
// handler, "answer_cache" a repeat served by the answer cache, "ignore_mark"
// a file the handler let go unasked (an inode ignore mark: the kernel no
// longer asks the guard about it). Without
// CAP_SYS_ADMIN the benchmarks report that they were skipped.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench/TimedOpen.hpp"
#include "bench/loop/FloorResponder.hpp"
#include "platform/es/RealEndpointSecurity.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {
namespace {

enum class GuardStatus : char { ready = 'R', notPermitted = 'P', failed = 'F' };

// Serves opens in `directory` until `stopFd` reaches its end; reports on `readyFd`.
[[noreturn]] void runGuard(const std::string& directory, int readyFd, int stopFd) {
    log::setMinimumLevel(log::LogLevel::error);
    RealEndpointSecurity security(
        {.scope = {{FanotifyMark::Kind::directory, directory, true}}, .nameWatchProgram = TOLVANE_NAME_WATCH});
    std::shared_ptr<EndpointSecurityClient> client;
    auto outcome = security.newClient([&client](const ESMessage& message) {
        const std::string& path = *message.open()->file.path;
        if (path.ends_with("/ignored")) {
            client->respondAllowIgnoringFile(message);
            return;
        }
        const bool reusable = path.ends_with("/cached");
        client->respondFlagsResult(message, esAllowAllFlags, reusable);
    });
    client = outcome.client;
    const ESKernelEventType opens[] = {ESKernelEventType::authOpen};
    GuardStatus status = GuardStatus::failed;
    if (outcome.result == ESNewClientResult::errNotPermitted) {
        status = GuardStatus::notPermitted;
    } else if (client && client->subscribe(opens) == ESReturn::success) {
        status = GuardStatus::ready;
    }
    (void)!::write(readyFd, &status, 1);
    char ignored;
    while (::read(stopFd, &ignored, 1) > 0) {
    }
    if (client) {
        client->deleteClient();
    }
    std::_Exit(0);
}

class Guard {
public:
    static Guard& instance() {
        static Guard guard;
        return guard;
    }

    bool ready() const { return status_ == GuardStatus::ready; }
    const char* reason() const {
        return status_ == GuardStatus::notPermitted ? "skipped: fanotify needs CAP_SYS_ADMIN"
                                                    : "skipped: the guard could not start";
    }
    std::string guarded(const char* name) const { return watched_ + "/" + name; }
    // As deep as the guarded files: path lookup costs per component.
    std::string unguarded() const { return base_ + "/unwatched/unguarded"; }
    std::string floor() const { return base_ + "/floor/file"; }

    ~Guard() {
        floorResponder_.reset();
        if (guard_ > 0) {
            ::close(stopFd_);
            ::waitpid(guard_, nullptr, 0);
        }
        std::filesystem::remove_all(base_);
    }

private:
    Guard() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellmark-es-bench-XXXXXX").string();
        base_ = ::mkdtemp(pattern.data());
        watched_ = base_ + "/watched";
        std::filesystem::create_directory(watched_);
        std::filesystem::create_directory(base_ + "/floor");
        std::filesystem::create_directory(base_ + "/unwatched");
        for (const auto& path : {guarded("handled"), guarded("cached"), guarded("ignored"), unguarded(), floor()}) {
            std::ofstream(path) << "text";
        }
        int ready[2];
        int stop[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
            return;
        }
        guard_ = ::fork();
        if (guard_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            runGuard(watched_, ready[1], stop[0]);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stopFd_ = stop[1];
        char status = static_cast<char>(GuardStatus::failed);
        if (guard_ < 0 || ::read(ready[0], &status, 1) != 1) {
            status = static_cast<char>(GuardStatus::failed);
        }
        ::close(ready[0]);
        status_ = static_cast<GuardStatus>(status);
        // After the fork: the guard need not hold the floor's group.
        floorResponder_.emplace(base_ + "/floor");
        if (status_ == GuardStatus::ready && floorResponder_->problem()) {
            status_ = GuardStatus::failed;
        }
    }

    std::string base_, watched_;
    std::optional<bench::FloorResponder> floorResponder_;
    pid_t guard_ = -1;
    int stopFd_ = -1;
    GuardStatus status_ = GuardStatus::failed;
};

void guardedOpenVersusUnguarded(benchmark::State& state, const char* file) {
    Guard& guard = Guard::instance();
    if (!guard.ready()) {
        state.SkipWithError(guard.reason());
        return;
    }
    const std::string guarded = guard.guarded(file);
    const std::string unguarded = guard.unguarded();
    const std::string floor = guard.floor();
    std::chrono::nanoseconds warmUp{0};
    // The first open of a cached or ignored file goes to the handler.
    (void)bench::timeOpenAndClose(guarded, warmUp);
    bench::OpenTimes guardedTimes, unguardedTimes, floorTimes;
    for (auto _ : state) {
        if (!guardedTimes.time(guarded) || !unguardedTimes.time(unguarded) || !floorTimes.time(floor)) {
            state.SkipWithError("an open failed");
            break;
        }
    }
    state.counters["guarded_ns"] = guardedTimes.perIteration(state);
    state.counters["unguarded_ns"] = unguardedTimes.perIteration(state);
    state.counters["floor_ns"] = floorTimes.perIteration(state);
    const auto over = [](const bench::OpenTimes& part, const bench::OpenTimes& whole) {
        return static_cast<double>(part.total().count()) / static_cast<double>(whole.total().count());
    };
    state.counters["ratio"] = over(guardedTimes, unguardedTimes);
    state.counters["vs_floor"] = over(guardedTimes, floorTimes);
    state.counters["median_vs_floor"] = guardedTimes.median() / floorTimes.median();
}

BENCHMARK_CAPTURE(guardedOpenVersusUnguarded, handler, "handled");
BENCHMARK_CAPTURE(guardedOpenVersusUnguarded, answer_cache, "cached");
BENCHMARK_CAPTURE(guardedOpenVersusUnguarded, ignore_mark, "ignored");

} // namespace
} // namespace pellmark
