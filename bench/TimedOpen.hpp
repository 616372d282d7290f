// What the file-access benchmarks time: one open() and close() of a file,
// added to a running total, and that total per iteration; or every such
// time kept, for their median.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace pellmark::bench {

// False when the open failed: the benchmark then stops with an error
// rather than time refusals.
[[nodiscard]] inline bool timeOpenAndClose(const std::string& path, std::chrono::nanoseconds& total) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    total += std::chrono::steady_clock::now() - start;
    return fd >= 0;
}

inline double nanosecondsPerIteration(const benchmark::State& state, std::chrono::nanoseconds total) {
    return static_cast<double>(total.count()) / static_cast<double>(state.iterations());
}

// The time of each open as well as their total. On a loaded machine a
// thread now and then waits milliseconds for a processor: that moves a
// total far more than the median of the single opens.
class OpenTimes {
public:
    [[nodiscard]] bool time(const std::string& path) {
        const auto before = total_;
        const bool opened = timeOpenAndClose(path, total_);
        each_.push_back((total_ - before).count());
        return opened;
    }

    std::chrono::nanoseconds total() const { return total_; }
    double perIteration(const benchmark::State& state) const { return nanosecondsPerIteration(state, total_); }

    double median() {
        if (each_.empty()) return 0;
        const auto middle = each_.begin() + static_cast<std::ptrdiff_t>(each_.size() / 2);
        std::nth_element(each_.begin(), middle, each_.end());
        return static_cast<double>(*middle);
    }

private:
    std::chrono::nanoseconds total_{0};
    std::vector<std::int64_t> each_;
};

} // namespace pellmark::bench
