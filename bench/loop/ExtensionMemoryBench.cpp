// What the real extension keeps resident with 1, 10,000 and 50,000 rules:
// for each count, this build's daemon and extension run as in the
// protection-loop benchmark with that many rules in the daemon's database,
// (shaped like a user's), and once the extension enforces them (its whole rule set installed) and
// its resident set has settled, /proc tells its size. Counters, in MB:
// rss_<n> (VmRSS), anon_<n> (RssAnon, the process's own pages), icu_<n>
// (resident pages of ICU's libraries, shared read-only); and the bytes
// each rule adds, from 1 to 10,000 rules and from 10,000 to 50,000. The
// first stretch also holds what only the first rules of a kind cost (the
// first regular expression brings in ICU's expression code and tables:
// icu_1 against icu_10000), so bytesPerRule, what each further rule costs,
// is the second. Each count is measured three times, in fresh programs,
// and its median kept: what the allocator still holds of a push when the
// resident set settles varies from run to run by a few megabytes, which
// over 40,000 rules is a hundred bytes a rule. The counts are of the rules the
// daemon pushes, its seeded ones and the loop's two included (the fewest
// it can push: rules_1 tells how many); the extension takes at most 50,000.
// Without CAP_SYS_ADMIN the benchmark reports that it was skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bench/UserRuleSet.hpp"
#include "bench/loop/ProtectionPrograms.hpp"
#include "bench/loop/ResidentMemory.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#include "xpc/rules/ExtensionRuleCache.hpp"

namespace pellmark::bench {
namespace {

constexpr auto settleLimit = std::chrono::seconds(20);
constexpr double megabyte = 1e6;
constexpr int repetitions = 3;

struct Measured {
    std::size_t rules = 0;
    ResidentMemory memory;
};

// How many rules the daemon pushed, from its last "Pushing N rules" line.
std::optional<std::size_t> pushedRules(const std::string& daemonLog) {
    std::ifstream log(daemonLog);
    std::optional<std::size_t> pushed;
    constexpr std::string_view marker = "Pushing ";
    for (std::string line; std::getline(log, line);) {
        const std::size_t at = line.find(marker);
        if (at != std::string::npos && line.find(" rules to ", at) != std::string::npos) {
            pushed = std::stoul(line.substr(at + marker.size()));
        }
    }
    return pushed;
}

// The extension with `added` rules beside the seeded ones and the loop's
// own, settled; or a problem as text.
std::variant<Measured, std::string> measure(std::size_t added) {
    testing::TemporaryDirectory folder;
    const std::string guarded = folder / "guarded/file";
    std::filesystem::create_directories(folder / "guarded");
    std::ofstream(guarded) << "text";
    const ProtectionPrograms programs(folder / "tolvane", guarded, userRuleSet(added));
    if (const auto& problem = programs.problem()) return *problem;
    const auto memory = ResidentMemory::settled(programs.extension(), settleLimit);
    if (!memory) return std::string("the extension's memory could not be read");
    const auto rules = pushedRules(folder / "tolvane/daemon.log");
    if (!rules) return std::string("the daemon's log does not tell how many rules it pushed");
    return Measured{*rules, *memory};
}

// The run whose resident set is the median of `runs` (an odd number).
Measured median(std::vector<Measured> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Measured& a, const Measured& b) { return a.memory.total < b.memory.total; });
    return runs[runs.size() / 2];
}

double bytesPerRule(const Measured& fewer, const Measured& more) {
    return (more.memory.total - fewer.memory.total) / static_cast<double>(more.rules - fewer.rules);
}

void ExtensionResidentMemory(benchmark::State& state) {
    constexpr std::array<std::size_t, 3> counts{1, 10000, ExtensionRuleCache::maxRuleCount};
    std::vector<Measured> measured;
    for (auto _ : state) {
        measured.clear();
        // The daemon's own rules count towards each figure.
        std::size_t own = 0;
        for (const std::size_t count : counts) {
            std::vector<Measured> runs;
            for (int run = 0; run < repetitions; ++run) {
                auto result = measure(count > own ? count - own : 0);
                if (const auto* problem = std::get_if<std::string>(&result)) {
                    state.SkipWithError(("skipped: " + *problem).c_str());
                    return;
                }
                runs.push_back(std::get<Measured>(result));
            }
            measured.push_back(median(std::move(runs)));
            if (measured.size() == 1) own = measured.front().rules;
        }
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::string n = std::to_string(counts[i]);
        state.counters["rules_" + n] = static_cast<double>(measured[i].rules);
        state.counters["rss_" + n] = measured[i].memory.total / megabyte;
        state.counters["anon_" + n] = measured[i].memory.anonymous / megabyte;
        state.counters["icu_" + n] = measured[i].memory.icu / megabyte;
    }
    const double first = bytesPerRule(measured[0], measured[1]);
    const double second = bytesPerRule(measured[1], measured[2]);
    state.counters["bytesPerRule_1_10000"] = first;
    state.counters["bytesPerRule_10000_50000"] = second;
    state.counters["bytesPerRule"] = second;
}

BENCHMARK(ExtensionResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace pellmark::bench
