// The processor time a process has spent, all its threads together, as the
// kernel accounts it to the nanosecond. Wall-clock ratios of an open on a
// virtual machine move with where and how fast a sleeping processor wakes;
// the processor time a responder spends per event does not, so it shows
// what the responder's own work costs.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <optional>

namespace pellmark::bench {

// Nothing when the process is gone or its clock cannot be read.
inline std::optional<std::chrono::nanoseconds> processorTimeOf(pid_t pid) {
    clockid_t clock{};
    timespec now{};
    if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &now) != 0) return std::nullopt;
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The processor time a process has spent since this was made.
class ProcessorTimeSpent {
public:
    explicit ProcessorTimeSpent(pid_t pid) : pid_(pid), start_(processorTimeOf(pid)) {}

    std::optional<std::chrono::nanoseconds> spent() const {
        const auto now = processorTimeOf(pid_);
        if (!start_ || !now) return std::nullopt;
        return *now - *start_;
    }

private:
    pid_t pid_;
    std::optional<std::chrono::nanoseconds> start_;
};

} // namespace pellmark::bench
