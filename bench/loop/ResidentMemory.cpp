#include "bench/loop/ResidentMemory.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace pellmark::bench {

namespace {

constexpr double kibibyte = 1024;
constexpr auto sampleInterval = std::chrono::milliseconds(250);
// Four samples a second apart by at most this much: the process is idle.
constexpr int steadySamples = 4;
constexpr double steadyBytes = 64 * kibibyte;

// "Name:   1234 kB" lines of /proc/PID/status.
bool readStatus(pid_t pid, ResidentMemory& memory) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool seen = false;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string name;
        double kib = 0;
        if (!(fields >> name >> kib)) continue;
        if (name == "VmRSS:") memory.total = kib * kibibyte, seen = true;
        if (name == "RssAnon:") memory.anonymous = kib * kibibyte;
        if (name == "RssFile:") memory.files = kib * kibibyte;
    }
    return seen;
}

// /proc/PID/smaps: a header line per mapping (its file last), then
// "Rss:   12 kB" among its fields.
double icuResident(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    bool inIcu = false;
    double bytes = 0;
    for (std::string line; std::getline(smaps, line);) {
        if (line.starts_with("Rss:")) {
            if (inIcu) bytes += std::stod(line.substr(4)) * kibibyte;
        } else if (!line.empty() && line.find(':') > line.find(' ')) {
            // A mapping's header: "start-end perms offset dev inode [path]".
            inIcu = line.find("/libicu") != std::string::npos;
        }
    }
    return bytes;
}

} // namespace

std::optional<ResidentMemory> ResidentMemory::of(pid_t pid) {
    ResidentMemory memory;
    if (!readStatus(pid, memory)) return std::nullopt;
    memory.icu = icuResident(pid);
    return memory;
}

std::optional<ResidentMemory> ResidentMemory::settled(pid_t pid, std::chrono::milliseconds limit) {
    auto last = of(pid);
    int steady = 0;
    for (auto waited = std::chrono::milliseconds(0); last && steady < steadySamples && waited < limit;
         waited += sampleInterval) {
        std::this_thread::sleep_for(sampleInterval);
        const auto now = of(pid);
        if (!now) return std::nullopt;
        steady = std::fabs(now->total - last->total) <= steadyBytes ? steady + 1 : 0;
        last = now;
    }
    return last;
}

} // namespace pellmark::bench
