// Speed of the extension's hot path: matching one path against a compiled
// rule pattern of each shape (the prefix and suffix shapes compare bytes,
// other globs run the glob automaton, user expressions ICU), the
// uncompiled glob match the daemon and the application use, a glob that a
// backtracking engine could not finish on a long path, path normalisation,
// and compiling the target patterns of a whole rule set once per push.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/policy/GlobMatcher.hpp"
#include "core/policy/PathNormalizer.hpp"

using namespace pellmark;

namespace {

struct Shape {
    const char* name;
    PathPattern pattern;
    std::string path;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all{
        {"exact", PathPattern::glob("/home/alice/.netrc"), "/home/alice/.netrc"},
        {"extensionSuffix", PathPattern::glob("*.pem"), "/home/alice/projects/tolvane/certs/server.PEM"},
        {"recursivePrefix", PathPattern::glob("/home/alice/.ssh/**"), "/home/alice/.ssh/keys/id_ed25519"},
        {"directoryPrefix", PathPattern::glob("/etc/ssh/*"), "/etc/ssh/ssh_host_ed25519_key"},
        {"filename", PathPattern::glob("**/id_rsa"), "/home/alice/backup/.ssh/id_rsa"},
        {"componentWildcard", PathPattern::glob("/home/alice/.ssh/id_*"), "/home/alice/.ssh/id_ed25519"},
        {"recursiveWildcard", PathPattern::glob("/home/**/id_rsa"), "/home/alice/backup/.ssh/id_rsa"},
        {"glob", PathPattern::glob("/home/*/.config/*/Cookies"), "/home/alice/.config/chromium/Cookies"},
        {"userRegex", PathPattern::regex("^/home/[^/]+/\\.aws/(credentials|config)$"), "/home/alice/.aws/credentials"},
        {"nonAsciiRecursivePrefix", PathPattern::glob("/home/Ren\xC3\xA9/**"), "/home/Ren\xC3\xA9/notes/today.txt"},
        {"miss", PathPattern::glob("/home/alice/.ssh/**"), "/usr/lib/x86_64-linux-gnu/libc.so.6"},
    };
    return all;
}

void BM_MatchCompiled(benchmark::State& state) {
    const Shape& shape = shapes()[static_cast<std::size_t>(state.range(0))];
    const GlobMatcher::CompiledPattern compiled = GlobMatcher::compilePathPattern(shape.pattern);
    for (auto _ : state) benchmark::DoNotOptimize(GlobMatcher::matchesCompiled(compiled, shape.path));
    state.SetLabel(shape.name);
}
BENCHMARK(BM_MatchCompiled)->DenseRange(0, 10);

// One compiled expression shared by several deciding threads.
void BM_MatchCompiledRegexShared(benchmark::State& state) {
    static const GlobMatcher::CompiledPattern compiled =
        GlobMatcher::compilePathPattern(PathPattern::regex("^/home/[^/]*/\\.config/[^/]*/Cookies$"));
    const std::string path = "/home/alice/.config/chromium/Cookies";
    for (auto _ : state) benchmark::DoNotOptimize(compiled.matches(path));
}
BENCHMARK(BM_MatchCompiledRegexShared)->Threads(1)->Threads(4);

void BM_MatchGlobUncompiled(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(GlobMatcher::matches("/home/*/.ssh/**", "/home/alice/.ssh/id_ed25519"));
    }
}
BENCHMARK(BM_MatchGlobUncompiled);

// "/**/a/**/b/**" on 4,012-byte paths: one it matches, where every later
// "a" component is a start a backtracking engine tries first (it gave up
// after its time limit, about 20 ms, and the rule stopped applying), and
// one without "b" that the automaton reads to its end. Compiled (the
// extension) and uncompiled (the daemon).
std::string pathologicalPath(bool matching) {
    std::string path = matching ? "/xy/a/c/b/" : "/xy/";
    while (path.size() < 4012) path += "a/";
    return path;
}

void BM_MatchPathologicalGlob(benchmark::State& state) {
    const std::string glob = "/**/a/**/b/**";
    const bool compiledForm = state.range(0) == 0;
    const bool matching = state.range(1) == 0;
    const std::string path = pathologicalPath(matching);
    const GlobMatcher::CompiledPattern compiled = GlobMatcher::compilePathPattern(PathPattern::glob(glob));
    for (auto _ : state) {
        const bool matched = compiledForm ? compiled.matches(path) : GlobMatcher::matches(glob, path);
        if (matched != matching) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(matched);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(path.size()));
    state.SetLabel(std::string(compiledForm ? "compiled" : "uncompiled") + (matching ? ", matching" : ", no match"));
}
BENCHMARK(BM_MatchPathologicalGlob)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

void BM_NormalizeCanonical(benchmark::State& state) {
    const std::string path = "/home/alice/projects/tolvane/core/policy/GlobMatcher.cpp";
    for (auto _ : state) benchmark::DoNotOptimize(PathNormalizer::normalize(path));
}
BENCHMARK(BM_NormalizeCanonical);

void BM_NormalizeDotted(benchmark::State& state) {
    const std::string path = "/home/alice//projects/./tolvane/../tolvane/core/";
    for (auto _ : state) benchmark::DoNotOptimize(PathNormalizer::normalize(path));
}
BENCHMARK(BM_NormalizeDotted);

// The target patterns of a pushed rule set: mostly fast shapes, one in ten
// a glob for the automaton.
void BM_CompileRuleSetTargets(benchmark::State& state) {
    std::vector<PathPattern> targets;
    for (int i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        switch (i % 10) {
        case 0: targets.push_back(PathPattern::glob("/home/*/project" + n + "/**/secret?.txt")); break;
        case 1: targets.push_back(PathPattern::glob("*.key" + n)); break;
        case 2: targets.push_back(PathPattern::glob("/srv/data" + n + "/*")); break;
        case 3: targets.push_back(PathPattern::glob("**/token" + n)); break;
        case 4: targets.push_back(PathPattern::glob("/home/alice/dir" + n + "/id_*")); break;
        default: targets.push_back(PathPattern::glob("/home/alice/area" + n + "/**")); break;
        }
    }
    for (auto _ : state) {
        std::vector<GlobMatcher::CompiledPattern> compiled;
        compiled.reserve(targets.size());
        for (const PathPattern& target : targets) compiled.push_back(GlobMatcher::compilePathPattern(target));
        benchmark::DoNotOptimize(compiled.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompileRuleSetTargets)->Arg(1000);

void BM_CompileOnePattern(benchmark::State& state) {
    const PathPattern pattern =
        state.range(0) == 0 ? PathPattern::glob("/home/alice/.ssh/id_*") : PathPattern::glob("/home/*/.config/*/Cookies");
    for (auto _ : state) benchmark::DoNotOptimize(GlobMatcher::compilePathPattern(pattern));
    state.SetLabel(state.range(0) == 0 ? "fast shape" : "glob automaton");
}
BENCHMARK(BM_CompileOnePattern)->Arg(0)->Arg(1);

} // namespace
