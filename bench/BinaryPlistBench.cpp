// Encoding and decoding speed of the binary property lists the extension and
// the daemon exchange: an activity batch of 100 events, and a rule set the
// size of one 4 MiB push chunk.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/coding/BinaryPlist.hpp"

using namespace pellmark;

namespace {

Dictionary taggedType(const char* type) {
    Dictionary d;
    d.set("type", Value(type));
    return d;
}

// Adding i to 100000000000 gives twelve digits, and the last twelve become the final group. For
// example, i=7 gives "100000000007". Distinct i values therefore give distinct ids behind the same
// fixed prefix.
std::string uuidText(int i) {
    const std::string digits = std::to_string(100000000000 + i);
    return "6F9619FF-8B86-D011-B42D-" + digits.substr(digits.size() - 12);
}

// Shaped like an activity event: about ten keys, the process description as a
// nested dictionary, a date.
Value activityEvent(int i) {
    Dictionary processInfo;
    processInfo.set("pid", Value(4000 + i));
    processInfo.set("ppid", Value(1200));
    processInfo.set("signingId", Value("org.debian.openssh-client.ssh"));
    processInfo.set("teamId", Value("TEAM1234"));
    processInfo.set("signerType", Value("appleSystem"));
    Dictionary rule;
    // Rule ids cycle through seven values, so events repeat the same nested rule.
    rule.set("id", Value(uuidText(i % 7)));
    rule.set("isGlobal", Value(false));
    Dictionary source;
    source.set("rule", Value(rule));
    Dictionary event;
    event.set("id", Value(uuidText(i)));
    event.set("type", Value(10));
    event.set("processPath", Value("/usr/bin/ssh"));
    event.set("targetPath", Value("/home/someone/.ssh/id_ed25519_" + std::to_string(i)));
    event.set("timestamp", Value(Date::fromReference(760000000.123456 + i * 0.001)));
    // Every fifth event is a deny and the rest are allows.
    event.set("decision", Value(taggedType(i % 5 == 0 ? "deny" : "allow")));
    event.set("processInfo", Value(processInfo));
    event.set("source", Value(source));
    // Twenty bytes, each set to the low byte of i, so the data differs from event to event.
    event.set("cdhash", Value(Bytes(20, static_cast<std::uint8_t>(i))));
    event.set("isPlatformBinary", Value(true));
    return Value(event);
}

Value ruleRecord(int i) {
    Dictionary target;
    target.set("type", Value("glob"));
    target.set("pattern", Value("~/.ssh/keys/" + std::to_string(i) + "/**"));
    Dictionary rule;
    rule.set("id", Value(uuidText(i)));
    rule.set("matchTeamId", Value("TEAM" + std::to_string(i % 50)));
    rule.set("processPattern", Value(taggedType("any")));
    rule.set("targetPattern", Value(target));
    rule.set("operation", Value("read"));
    rule.set("action", Value(taggedType("allow")));
    rule.set("source", Value("user"));
    rule.set("signingCategory", Value("any"));
    rule.set("alertMode", Value("none"));
    rule.set("createdAt", Value(Date::fromReference(700000000.5 + i)));
    rule.set("updatedAt", Value(Date::fromReference(700000100.5 + i)));
    return Value(rule);
}

// Builds an array of count elements from make(0) to make(count-1), reserving the space first.
template <class Make>
Value batch(int count, Make make) {
    Array elements;
    elements.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) elements.push_back(make(i));
    return Value(std::move(elements));
}

void encode(benchmark::State& state, const Value& tree) {
    std::size_t size = 0;
    // Each iteration encodes the whole tree afresh. The size kept is that of the last document,
    // and every iteration's document is identical.
    for (auto _ : state) {
        const Bytes document = bplist::write(tree);
        size = document.size();
        // This stops the optimiser from discarding the encoded bytes.
        benchmark::DoNotOptimize(document.data());
    }
    // The throughput is computed as iterations times document size, and the counter reports the
    // size of a single document.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["documentBytes"] = static_cast<double>(size);
}

void decode(benchmark::State& state, const Value& tree) {
    // The document is encoded once, before the loop, so only reading is timed.
    const Bytes document = bplist::write(tree);
    for (auto _ : state) {
        Value read = bplist::read(document);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    state.counters["documentBytes"] = static_cast<double>(document.size());
}

const Value& activityBatch() {
    // A function-local static is built on first use, before either benchmark's timed loop starts,
    // and the encode and decode benchmarks share it.
    static const Value tree = batch(100, activityEvent);
    return tree;
}

// 12,000 rules make a document of about 4 MiB, one push chunk.
const Value& ruleSet() {
    static const Value tree = batch(12000, ruleRecord);
    return tree;
}

void BM_EncodeActivityBatch(benchmark::State& state) { encode(state, activityBatch()); }
void BM_DecodeActivityBatch(benchmark::State& state) { decode(state, activityBatch()); }
void BM_EncodeRuleSetChunk(benchmark::State& state) { encode(state, ruleSet()); }
void BM_DecodeRuleSetChunk(benchmark::State& state) { decode(state, ruleSet()); }

} // namespace

BENCHMARK(BM_EncodeActivityBatch);
BENCHMARK(BM_DecodeActivityBatch);
// The rule-set documents take milliseconds, so they report in milliseconds; the activity batches
// keep the default unit.
BENCHMARK(BM_EncodeRuleSetChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRuleSetChunk)->Unit(benchmark::kMillisecond);
