// What the whole protection loop costs an opener: open()+close() of a file
// in a directory the real extension guards with the real daemon's rules,
// one of which allows it. Measured in the same iterations as the same open
// with no guard at all ("bare") and under a guard of this process that
// allows everything unseen ("floor"), the least any fanotify guard can
// cost; "ratio" is the loop's time over the floor's, and the benchmark's
// time is the loop's.
//
// "answer_cache" opens the same unchanged file again and again, which the
// extension answers from its answer cache; "rules" gives the file a new
// modification time before each open (untimed), so every open reaches the
// extension's handler, is decided from its rule set and goes to the daemon
// as activity. Without CAP_SYS_ADMIN the benchmarks report that they were
// skipped.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench/TimedOpen.hpp"
#include "bench/loop/FloorResponder.hpp"
#include "bench/loop/ProtectionPrograms.hpp"
#include "tests/support/TemporaryDirectory.hpp"

namespace pellmark::bench {
namespace {

// A file with some text, in a folder made for it.
std::string makeFile(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "text";
    return path;
}

// The three files and their guards. One folder holds everything; the
// programs are stopped and the floor's group closed before it goes.
class OpenTargets {
public:
    static OpenTargets& instance() {
        static OpenTargets targets;
        return targets;
    }

    const std::optional<std::string>& problem() const {
        return responder_.problem() ? responder_.problem() : programs_->problem();
    }

    const std::string& bare() const { return bare_; }
    const std::string& floor() const { return floor_; }
    const std::string& guarded() const { return guarded_; }

private:
    OpenTargets() {
        // Without fanotify the programs could not guard either.
        if (!responder_.problem()) programs_.emplace(base_ / "tolvane", guarded_);
    }

    testing::TemporaryDirectory base_;
    const std::string bare_ = makeFile(base_ / "bare");
    const std::string floor_ = makeFile(base_ / "floor/file");
    const std::string guarded_ = makeFile(base_ / "guarded/file");
    FloorResponder responder_{base_ / "floor"};
    std::optional<ProtectionPrograms> programs_;
};

// A modification time of its own for every open: the answer cache knows
// the file by it.
bool touch(const std::string& path, std::int64_t second) {
    const timespec times[] = {{0, UTIME_OMIT}, {second, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

void openAndCloseThroughTheProtectionLoop(benchmark::State& state, bool changeFileEachTime) {
    const OpenTargets& targets = OpenTargets::instance();
    if (const auto& problem = targets.problem()) {
        state.SkipWithError(("skipped: " + *problem).c_str());
        return;
    }
    std::chrono::nanoseconds bare{0}, floor{0}, loop{0};
    std::int64_t second = 0;
    for (auto _ : state) {
        const auto loopBefore = loop;
        if ((changeFileEachTime && !touch(targets.guarded(), ++second)) || !timeOpenAndClose(targets.bare(), bare)
            || !timeOpenAndClose(targets.floor(), floor) || !timeOpenAndClose(targets.guarded(), loop)) {
            state.SkipWithError("a file could not be opened or touched");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(loop - loopBefore).count());
    }
    state.counters["bare_ns"] = nanosecondsPerIteration(state, bare);
    state.counters["floor_ns"] = nanosecondsPerIteration(state, floor);
    state.counters["loop_ns"] = nanosecondsPerIteration(state, loop);
    state.counters["ratio"] = static_cast<double>(loop.count()) / static_cast<double>(floor.count());
}

BENCHMARK_CAPTURE(openAndCloseThroughTheProtectionLoop, answer_cache, false)->UseManualTime();
BENCHMARK_CAPTURE(openAndCloseThroughTheProtectionLoop, rules, true)->UseManualTime();

} // namespace
} // namespace pellmark::bench
