// Reading speed of JSON: one object of many keys, the shape a peer could
// send to make a reader spend time per key, and an array of small records
// of the same size for comparison. Both should take time in proportion to
// their length.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/coding/JsonCoding.hpp"

using namespace pellmark;

namespace {

std::string objectOfKeys(int count) {
    std::vector<Dictionary::Entry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) entries.emplace_back("key" + std::to_string(i), Value(i));
    return json::write(Value(Dictionary::fromEntries(std::move(entries))));
}

std::string arrayOfRecords(int count) {
    Array records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Dictionary record;
        record.set("key", Value(i));
        records.emplace_back(std::move(record));
    }
    return json::write(Value(std::move(records)));
}

void read(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        Value tree = json::read(text);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}

void BM_ReadObjectOfKeys(benchmark::State& state) { read(state, objectOfKeys(static_cast<int>(state.range(0)))); }
void BM_ReadArrayOfRecords(benchmark::State& state) { read(state, arrayOfRecords(static_cast<int>(state.range(0)))); }

} // namespace

BENCHMARK(BM_ReadObjectOfKeys)->RangeMultiplier(2)->Range(10000, 80000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ReadArrayOfRecords)->RangeMultiplier(2)->Range(10000, 80000)->Unit(benchmark::kMillisecond)->Complexity();
