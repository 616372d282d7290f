// What the whole protection loop costs an opener: open()+close() of a file
// in a directory the real extension guards with the real daemon's rules,
// one of which allows it. Measured in the same iterations as the same open
// with no guard at all ("bare") and under a guard that allows everything
// unseen from a process of its own ("floor"), the least any fanotify guard
// can cost; "ratio" is the loop's time over the floor's, "median_ratio" the
// median of the loop's single opens over the floor's (a loaded machine
// disturbs it least), and the benchmark's time is the loop's. The same
// responder as a thread of this process ("floor_thread", "ratio_thread",
// "median_ratio_thread") shows what no guard in a process of its own can reach.
// "loop_cpu_ns" and "floor_cpu_ns" are the processor time the extension
// (all its threads) and the floor's process spend per iteration: what each
// responder's own work costs, whatever the machine's wake-ups cost.
//
// "answer_cache" opens the same unchanged file again and again, which the
// extension answers from its answer cache. "rules" opens a file never
// opened before (moved into the folder untimed, which asks nothing), so
// every open reaches the extension's handler, misses its decision cache, is
// decided from its rule set and goes to the daemon as activity.
// "decision_cache" gives one file a new modification time before each open
// (untimed): the answer cache no longer knows it, the decision cache does.
// Each runs with the daemon holding its seeded rules and the benchmark's
// ("other_rules:0") and with 10,000 more. Without CAP_SYS_ADMIN the
// benchmarks report that they were skipped.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "bench/TimedOpen.hpp"
#include "bench/UserRuleSet.hpp"
#include "bench/loop/FloorResponder.hpp"
#include "bench/loop/ProcessorTime.hpp"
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

// The files and their guards. One folder holds everything; the programs
// are stopped and the floor's group closed before it goes. One set at a
// time: asking for another number of rules stops the programs of the last.
class OpenTargets {
public:
    static OpenTargets& instance(int otherRules) {
        static std::unique_ptr<OpenTargets> current;
        if (!current || current->otherRules_ != otherRules) {
            current.reset();
            current.reset(new OpenTargets(otherRules));
        }
        return *current;
    }

    const std::optional<std::string>& problem() const {
        if (responder_.problem()) return responder_.problem();
        return threadResponder_.problem() ? threadResponder_.problem() : programs_->problem();
    }

    const std::string& bare() const { return bare_; }
    const std::string& floor() const { return floor_; }
    const std::string& floorThread() const { return floorThread_; }
    const std::string& guarded() const { return guarded_; }
    pid_t floorProcess() const { return responder_.process(); }
    pid_t extension() const { return programs_ ? programs_->extension() : -1; }

    // A file the guard has never been asked about, in the guarded folder:
    // written elsewhere and moved in, neither of which asks the guard.
    std::optional<std::string> freshGuardedFile() {
        const std::string name = "first-" + std::to_string(++freshFiles_);
        const std::string staged = base_ / ("staging/" + name);
        const std::string guarded = base_ / ("guarded/" + name);
        std::ofstream(staged) << "text";
        if (::rename(staged.c_str(), guarded.c_str()) != 0) return std::nullopt;
        return guarded;
    }

private:
    explicit OpenTargets(int otherRules) : otherRules_(otherRules) {
        std::filesystem::create_directories(base_ / "staging");
        // Without fanotify the programs could not guard either.
        if (!responder_.problem() && !threadResponder_.problem()) programs_.emplace(base_ / "tolvane", guarded_, userRuleSet(static_cast<std::size_t>(otherRules)));
    }

    const int otherRules_;
    testing::TemporaryDirectory base_;
    const std::string bare_ = makeFile(base_ / "bare");
    const std::string floor_ = makeFile(base_ / "floor/file");
    const std::string floorThread_ = makeFile(base_ / "floor-thread/file");
    const std::string guarded_ = makeFile(base_ / "guarded/file");
    FloorResponder responder_{base_ / "floor", FloorResponder::Placement::process};
    FloorResponder threadResponder_{base_ / "floor-thread", FloorResponder::Placement::thread};
    std::optional<ProtectionPrograms> programs_;
    std::uint64_t freshFiles_ = 0;
};

// A modification time of its own for every open: the answer cache knows
// the file by it.
bool touch(const std::string& path, std::int64_t second) {
    const timespec times[] = {{0, UTIME_OMIT}, {second, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

enum class Repeat { sameFile, changedFile, newFile };

void openAndCloseThroughTheProtectionLoop(benchmark::State& state, Repeat repeat) {
    OpenTargets& targets = OpenTargets::instance(static_cast<int>(state.range(0)));
    if (const auto& problem = targets.problem()) {
        state.SkipWithError(("skipped: " + *problem).c_str());
        return;
    }
    OpenTimes bare, floor, floorThread, loop;
    const ProcessorTimeSpent floorWork(targets.floorProcess()), loopWork(targets.extension());
    std::int64_t second = 0;
    for (auto _ : state) {
        std::optional<std::string> guarded = targets.guarded();
        if (repeat == Repeat::newFile) guarded = targets.freshGuardedFile();
        const auto loopBefore = loop.total();
        if (!guarded || (repeat == Repeat::changedFile && !touch(*guarded, ++second)) || !bare.time(targets.bare())
            || !floorThread.time(targets.floorThread()) || !floor.time(targets.floor()) || !loop.time(*guarded)) {
            state.SkipWithError("a file could not be opened, made or touched");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(loop.total() - loopBefore).count());
        // Untimed, and asks nothing: the folder stays small.
        if (repeat == Repeat::newFile) ::unlink(guarded->c_str());
    }
    state.counters["bare_ns"] = bare.perIteration(state);
    state.counters["floor_ns"] = floor.perIteration(state);
    state.counters["floor_thread_ns"] = floorThread.perIteration(state);
    state.counters["loop_ns"] = loop.perIteration(state);
    if (const auto spent = floorWork.spent()) state.counters["floor_cpu_ns"] = nanosecondsPerIteration(state, *spent);
    if (const auto spent = loopWork.spent()) state.counters["loop_cpu_ns"] = nanosecondsPerIteration(state, *spent);
    state.counters["ratio"] = static_cast<double>(loop.total().count()) / static_cast<double>(floor.total().count());
    state.counters["ratio_thread"] =
        static_cast<double>(loop.total().count()) / static_cast<double>(floorThread.total().count());
    state.counters["median_ratio"] = loop.median() / floor.median();
    state.counters["median_ratio_thread"] = loop.median() / floorThread.median();
}

// The argument is the number of other rules the daemon holds.
void withOtherRules(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("other_rules")->UseManualTime();
}

// In this order, so that the programs start once for each number of rules.
BENCHMARK_CAPTURE(openAndCloseThroughTheProtectionLoop, answer_cache, Repeat::sameFile)->Apply(withOtherRules)->Arg(0);
BENCHMARK_CAPTURE(openAndCloseThroughTheProtectionLoop, rules, Repeat::newFile)->Apply(withOtherRules)->Arg(0);
BENCHMARK_CAPTURE(openAndCloseThroughTheProtectionLoop, decision_cache, Repeat::changedFile)
    ->Apply(withOtherRules)
    ->Arg(0);
BENCHMARK_CAPTURE(openAndCloseThroughTheProtectionLoop, answer_cache, Repeat::sameFile)
    ->Apply(withOtherRules)
    ->Arg(10000);
BENCHMARK_CAPTURE(openAndCloseThroughTheProtectionLoop, rules, Repeat::newFile)->Apply(withOtherRules)->Arg(10000);
BENCHMARK_CAPTURE(openAndCloseThroughTheProtectionLoop, decision_cache, Repeat::changedFile)
    ->Apply(withOtherRules)
    ->Arg(10000);

} // namespace
} // namespace pellmark::bench
