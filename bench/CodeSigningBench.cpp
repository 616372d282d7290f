// How much a code identity costs: answered from the cache, and worked out
// for a file seen for the first time (read, hashed, looked up in the package
// index or verified against the anchors). A lookup by path or process must
// open the file to know which state of it is there; the extension's lookup
// for a process it has seen uses the state its event already carries. The
// files are real; the signing key is the one the build made. The package
// index's build is timed too, with the heap the index keeps.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/HeapInUse.hpp"
#include "platform/es/ExecutableIdentityCache.hpp"
#include "platform/es/ProcessFacts.hpp"
#include "platform/es/RealExecutableIdentityProvider.hpp"
#include "platform/security/CodeSigner.hpp"
#include "platform/security/DebianPackageIndex.hpp"
#include "platform/security/RealCodeSigning.hpp"

namespace {

using pellmark::RealCodeSigning;

class Workspace {
public:
    Workspace() {
        std::string pattern = std::filesystem::temp_directory_path() / "tolvane-bench-XXXXXX";
        root_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root_ + "/dpkg/info");
        std::ofstream(root_ + "/dpkg/status") << "\n";
        for (const char* name : {"developer", "platform", "unsigned"}) {
            std::filesystem::copy_file("/usr/bin/ls", path(name));
        }
        pellmark::CodeSigner(TOLVANE_BUILD_SIGNING_KEY, TOLVANE_BUILD_SIGNING_CERTIFICATE)
            .sign(path("developer"), "com.example.bench");
        // A package of our own, so the benchmark may touch its file.
        std::ofstream(root_ + "/dpkg/info/bench.md5sums") << md5Of(path("platform")) << "  " << path("platform").substr(1)
                                                          << "\n";
    }
    ~Workspace() { std::filesystem::remove_all(root_); }

    std::string path(const std::string& name) const { return root_ + "/" + name; }

    RealCodeSigning::Options options(const std::string& dpkg) const {
        RealCodeSigning::Options options;
        options.dpkgAdminDirectory = dpkg == "own" ? root_ + "/dpkg" : dpkg;
        options.trustAnchors = {TOLVANE_BUILD_TRUST_ANCHORS, ::geteuid()};
        return options;
    }

private:
    static std::string md5Of(const std::string& path) {
        std::ifstream input(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(input)), {});
        unsigned char digest[16];
        unsigned int length = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
        return pellmark::hexText(digest);
    }

    std::string root_;
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

// A new modification (and change) time: the same bytes become a file state
// the cache has not seen.
void touch(const std::string& path) {
    static long tick = 0;
    const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000 + ++tick, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void CachedLookup(benchmark::State& state, std::string path, std::string dpkg) {
    RealCodeSigning signing(workspace().options(dpkg));
    if (!signing.codeAtPath(path)) state.SkipWithError("lookup failed");
    for (auto _ : state) benchmark::DoNotOptimize(signing.codeAtPath(path));
}

void CachedProcessLookup(benchmark::State& state) {
    RealCodeSigning signing(workspace().options("own"));
    const pid_t self = ::getpid();
    if (!signing.codeForProcess(self)) state.SkipWithError("lookup failed");
    for (auto _ : state) benchmark::DoNotOptimize(signing.codeForProcess(self));
}

// The extension's path for a process it has seen: the endpoint-security
// layer's cache, keyed by the executable's state the event already carries.
// Once a second an entry looks again at what its facts rest on; with no
// interval it does so on every event, which is what that look costs.
void CachedExecutableIdentity(benchmark::State& state, std::chrono::steady_clock::duration recheckInterval) {
    auto signing = std::make_shared<RealCodeSigning>(workspace().options("own"));
    pellmark::ExecutableIdentityCache identities(std::make_shared<pellmark::RealExecutableIdentityProvider>(signing),
                                                 4096, pellmark::esCoarseSteadyClock(), recheckInterval);
    pellmark::ESProcess process;
    process.auditToken.pid = ::getpid();
    process.executable.path = std::filesystem::read_symlink("/proc/self/exe").string();
    struct stat status {};
    if (::stat("/proc/self/exe", &status) != 0) state.SkipWithError("no executable");
    process.executable.stat = pellmark::esFileStatOf(status);
    identities.fill(process);
    for (auto _ : state) {
        identities.fill(process);
        benchmark::DoNotOptimize(process.cdhash);
    }
}

void FirstValidation(benchmark::State& state, std::string name) {
    RealCodeSigning signing(workspace().options("own"));
    const std::string path = workspace().path(name);
    for (auto _ : state) {
        state.PauseTiming();
        touch(path);
        state.ResumeTiming();
        const auto result = signing.codeAtPath(path);
        if (!result || (name != "unsigned" && !result->signing)) state.SkipWithError("unexpected answer");
    }
}

// Also what the built index keeps on the heap (indexMB, and per file),
// this machine's dpkg database being the one the extension would load.
void PackageIndexBuild(benchmark::State& state) {
    for (auto _ : state) {
        const std::size_t before = pellmark::bench::heapInUse();
        const auto index = pellmark::DebianPackageIndex::load("/var/lib/dpkg");
        const auto kept = static_cast<double>(pellmark::bench::heapInUse() - before);
        state.counters["files"] = static_cast<double>(index.fileCount());
        state.counters["indexMB"] = kept / 1e6;
        state.counters["bytesPerFile"] = index.fileCount() ? kept / static_cast<double>(index.fileCount()) : 0;
    }
}

BENCHMARK_CAPTURE(CachedLookup, platform_usr_bin_ls, "/usr/bin/ls", "/var/lib/dpkg");
BENCHMARK_CAPTURE(CachedLookup, developer_signed, workspace().path("developer"), "own");
BENCHMARK(CachedProcessLookup);
BENCHMARK_CAPTURE(CachedExecutableIdentity, recheck_each_second, std::chrono::seconds(1));
BENCHMARK_CAPTURE(CachedExecutableIdentity, recheck_every_event, std::chrono::steady_clock::duration::zero());
BENCHMARK_CAPTURE(FirstValidation, platform, "platform");
BENCHMARK_CAPTURE(FirstValidation, developer_signed, "developer");
BENCHMARK_CAPTURE(FirstValidation, unsigned, "unsigned");
BENCHMARK(PackageIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
