// Events per second through the activity persistence batcher into a real
// WAL database file, on one core: each iteration enqueues what the
// extension would send during one flush interval (250 ms) and flushes it in
// one transaction, as the daemon's periodic flush does. Processes repeat,
// as they do on a real machine, so their identity rows come from the cache.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <memory>
#include <string>
#include <vector>

#include "daemon/database/ActivityPersistenceBatcher.hpp"
#include "daemon/database/ActivityRepository.hpp"
#include "bench/BenchDatabase.hpp"
#include "daemon/database/DatabaseManager.hpp"

namespace {

using namespace pellmark;

using bench::BenchDatabase;

// The benchmark thread stays on the core it started on.
void pinToOneCore() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(static_cast<int>(sched_getcpu()), &cpus);
    sched_setaffinity(0, sizeof cpus, &cpus);
}

std::vector<ActivityEvent> makeBatch(std::int64_t count, std::int64_t& serial) {
    static const Decision decisions[] = {Decision::allow(), Decision::deny(), Decision::deferred(ImmediateAction::allow),
                                         Decision::deferred(ImmediateAction::deny)};
    std::vector<ActivityEvent> events;
    events.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i, ++serial) {
        const std::string process = "/usr/bin/tool-" + std::to_string(serial % 50);
        events.push_back(ActivityEvent{
            .id = UUID::random(),
            .type = serial % 3 ? ESEventType::authOpen : ESEventType::authUnlink,
            .processPath = process,
            .targetPath = "/home/alice/projects/repository/src/module-" + std::to_string(serial % 997) + "/file.cpp",
            .timestamp = Date::fromUnix(1741600000 + static_cast<double>(serial) * 0.0001),
            .decision = decisions[serial % 4],
            .processInfo = ProcessInfo{.pid = static_cast<std::int32_t>(1000 + serial % 50),
                                       .ppid = 1,
                                       .signingId = "org.debian.tool-" + std::to_string(serial % 50),
                                       .teamId = std::nullopt,
                                       .signerType = SignerType::appleSystem},
            .source = serial % 5 ? DecisionSource::categoryDefault() : DecisionSource::rule(UUID::random()),
        });
    }
    return events;
}

void BM_PersistEvents(benchmark::State& state) {
    pinToOneCore();
    BenchDatabase database;
    auto activity = std::make_shared<ActivityRepository>(database.manager);
    auto batcher = std::make_shared<ActivityPersistenceBatcher>(activity, nullptr, nullptr);
    const std::int64_t perFlush = state.range(0);
    std::int64_t serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ActivityEvent> events = makeBatch(perFlush, serial);
        state.ResumeTiming();
        // The extension's batches arrive in hundreds.
        for (std::size_t i = 0; i < events.size(); i += 100) {
            const auto end = std::min(events.size(), i + 100);
            batcher->enqueue(std::vector(std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(i)),
                                         std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(end))));
        }
        batcher->flush();
    }
    state.SetItemsProcessed(state.iterations() * perFlush);
    state.counters["stored"] = static_cast<double>(activity->count(std::nullopt));
}

// 250 ms of 4,000, 50,000 and 200,000 events a second. Each flush must take
// less than the interval it covers: 12,500 events at 50,000 a second.
BENCHMARK(BM_PersistEvents)->Arg(1000)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

