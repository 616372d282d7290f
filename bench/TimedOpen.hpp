// What the file-access benchmarks time: one open() and close() of a file,
// added to a running total, and that total per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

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

} // namespace pellmark::bench
