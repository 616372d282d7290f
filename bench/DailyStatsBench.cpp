// Daily-statistics flushes on a real WAL database file: rows written per
// second when a batch creates new rows, and when it adds to existing ones.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/BenchDatabase.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/StatsBatcher.hpp"

namespace {

using namespace pellmark;

using bench::BenchDatabase;

void recordBatch(StatsBatcher& batcher, std::int64_t rows, std::int64_t day) {
    for (std::int64_t i = 0; i < rows; ++i) {
        const StatsKey key{day, "/usr/bin/tool-" + std::to_string(i % 997), i % 2 ? "AUTH_OPEN" : "AUTH_UNLINK"};
        batcher.record(key, i % 3 ? Decision::allow() : Decision::deferred(ImmediateAction::deny), 1);
    }
}

// Every flush writes rows for a day not seen before: all inserts.
void BM_FlushNewRows(benchmark::State& state) {
    BenchDatabase database;
    StatsBatcher batcher;
    const std::int64_t rows = state.range(0);
    std::int64_t day = 0;
    for (auto _ : state) {
        state.PauseTiming();
        recordBatch(batcher, rows, day += 86400);
        state.ResumeTiming();
        batcher.flush(*database.manager);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

// Every flush adds to the rows of the same day: all updates.
void BM_FlushExistingRows(benchmark::State& state) {
    BenchDatabase database;
    StatsBatcher batcher;
    const std::int64_t rows = state.range(0);
    recordBatch(batcher, rows, 86400);
    batcher.flush(*database.manager);
    for (auto _ : state) {
        state.PauseTiming();
        recordBatch(batcher, rows, 86400);
        state.ResumeTiming();
        batcher.flush(*database.manager);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

} // namespace

// Keys per flush: at most 997 processes times two event types per day.
BENCHMARK(BM_FlushNewRows)->Arg(10)->Arg(100)->Arg(1994)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlushExistingRows)->Arg(10)->Arg(100)->Arg(1994)->Unit(benchmark::kMicrosecond);
