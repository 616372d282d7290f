// What a random identifier costs: every activity event the extension
// records draws one, on the thread that answered the open.
#include <benchmark/benchmark.h>

#include "foundation/coding/UUID.hpp"

namespace {

void randomUUID(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pellmark::UUID::random());
}
BENCHMARK(randomUUID)->ThreadRange(1, 4);

} // namespace
