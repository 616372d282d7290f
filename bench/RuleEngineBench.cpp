// Decision time of the extension's rule engine: a repeated access answered
// from the decision cache, and a full evaluation (decision-cache miss, scan
// of the candidate rules, default handling, store) with rule sets of 10 to
// 50,000 rules shaped like real ones: global rules over secret folders,
// rules of particular programs, team rules, a few regular expressions.
// The full evaluation also with the processor's caches cold, as an open
// that follows other processes' work finds them. Also the installation of
// a whole push of up to 50,000 such rules, and the heap an installed rule
// set holds per rule.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/HeapInUse.hpp"
#include "bench/UserRuleSet.hpp"
#include "foundation/coding/BinaryPlist.hpp"
#include "platform/log/Logger.hpp"
#include "xpc/rules/ExtensionRuleCache.hpp"

using namespace pellmark;

namespace {

// The extension's form of the rules the daemon would store.
std::vector<Rule> ruleSet(int count) {
    std::vector<Rule> rules;
    for (const PathRule& rule : bench::userRuleSet(static_cast<std::size_t>(count))) rules.push_back(rule.toRule());
    return rules;
}

void install(ExtensionRuleCache& cache, const std::vector<Rule>& rules) {
    cache.didReceiveRulesChunk(bplist::encode(rules), 0, 1);
    cache.didCompleteSyncRules();
}

EvaluationContext access(std::string targetPath) {
    return EvaluationContext{.processPath = "/usr/bin/vim",
                             .cdhash = Bytes(20, 0xAB),
                             .signingId = "org.debian.vim.vim",
                             .teamId = "TEAMX",
                             .targetPath = std::move(targetPath),
                             .operation = FileOperation::read,
                             .signerType = SignerType::developerID};
}

void quiet() { log::setMinimumLevel(log::LogLevel::error); }

// More distinct accesses than the decision cache holds, so that taken in
// turn each is new to it.
std::vector<EvaluationContext> accessesNewToTheCache() {
    std::vector<EvaluationContext> contexts;
    for (int i = 0; i < 2 * static_cast<int>(ExtensionRuleCache::maxDecisionCacheSize) + 1; ++i) {
        contexts.push_back(access("/home/u/projects/file" + std::to_string(i) + ".txt"));
    }
    return contexts;
}

void BM_DecisionCacheHit(benchmark::State& state) {
    quiet();
    ExtensionRuleCache cache;
    install(cache, ruleSet(static_cast<int>(state.range(0))));
    const EvaluationContext context = access("/home/u/projects/notes.txt");
    cache.evaluate(context);
    for (auto _ : state) benchmark::DoNotOptimize(cache.evaluate(context));
    state.counters["hitRate"] = cache.decisionCacheMetrics().hitRate();
}

// Every access is new to the cache (more distinct targets than it holds),
// matches no rule, so every candidate the target index finds for it is
// tested and the default answers.
void BM_FullEvaluation(benchmark::State& state) {
    quiet();
    ExtensionRuleCache cache;
    install(cache, ruleSet(static_cast<int>(state.range(0))));
    const std::vector<EvaluationContext> contexts = accessesNewToTheCache();
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.evaluate(contexts[next]));
        if (++next == contexts.size()) next = 0;
    }
    state.counters["hitRate"] = cache.decisionCacheMetrics().hitRate();
}

// The same, each evaluation after the processor's caches were filled with
// other data. An extension answers each open after the opener and the
// kernel ran, often on another processor: its rule set and code are rarely
// still in the caches, and this is closer to what an open pays.
void BM_FullEvaluationColdCaches(benchmark::State& state) {
    quiet();
    ExtensionRuleCache cache;
    install(cache, ruleSet(static_cast<int>(state.range(0))));
    const std::vector<EvaluationContext> contexts = accessesNewToTheCache();
    // Larger than the last-level cache of any machine this runs on.
    std::vector<char> other(64 << 20);
    std::size_t next = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < other.size(); i += 64) ++other[i];
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(cache.evaluate(contexts[next]));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (++next == contexts.size()) next = 0;
    }
}

// The tier scan alone, without the lock and the decision cache.
void BM_TierScan(benchmark::State& state) {
    const auto compiled = CompiledRuleSet::compile(ruleSet(static_cast<int>(state.range(0))));
    const EvaluationContext context = access("/home/u/projects/notes.txt");
    for (auto _ : state) benchmark::DoNotOptimize(compiled->scan(context));
}

// A whole push: join, decode, compile and install.
void BM_RuleSetInstall(benchmark::State& state) {
    quiet();
    const Bytes pushed = bplist::encode(ruleSet(static_cast<int>(state.range(0))));
    ExtensionRuleCache cache;
    for (auto _ : state) {
        cache.didReceiveRulesChunk(pushed, 0, 1);
        cache.didCompleteSyncRules();
    }
}

// The parts of an install apart: decoding the pushed document into rules,
// and compiling the rules into the rule set.
void BM_RuleSetDecode(benchmark::State& state) {
    const Bytes pushed = bplist::encode(ruleSet(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(bplist::decodeElements<Rule>(pushed));
}

void BM_RuleSetCompile(benchmark::State& state) {
    const std::vector<Rule> rules = ruleSet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<Rule> copy = rules;
        benchmark::DoNotOptimize(CompiledRuleSet::compile(std::move(copy)));
    }
}

// The heap an installed rule set keeps, per rule: what the extension's
// resident set grows by with each rule.
void BM_RuleSetHeapPerRule(benchmark::State& state) {
    quiet();
    const auto count = static_cast<int>(state.range(0));
    const Bytes pushed = bplist::encode(ruleSet(count));
    // ICU's and the logger's one-time allocations are not the rule set's.
    install(*std::make_unique<ExtensionRuleCache>(), ruleSet(10));
    for (auto _ : state) {
        ExtensionRuleCache cache;
        const std::size_t before = bench::heapInUse();
        cache.didReceiveRulesChunk(pushed, 0, 1);
        cache.didCompleteSyncRules();
        const std::size_t after = bench::heapInUse();
        state.counters["heapBytesPerRule"] =
            static_cast<double>(after > before ? after - before : 0) / static_cast<double>(count);
    }
}

} // namespace

BENCHMARK(BM_DecisionCacheHit)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FullEvaluation)->Arg(10)->Arg(1000)->Arg(10000)->Arg(50000);
// Each iteration sweeps 64 MiB first: a fixed count keeps the run short.
BENCHMARK(BM_FullEvaluationColdCaches)->Arg(10)->Arg(10000)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_TierScan)->Arg(10)->Arg(1000)->Arg(10000)->Arg(50000);
BENCHMARK(BM_RuleSetInstall)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleSetDecode)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleSetCompile)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleSetHeapPerRule)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
