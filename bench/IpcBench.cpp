// Throughput of the IPC layer against a raw Unix-socket write loop measured
// in the same run: one-way messages per second, and 4 MiB chunks per
// second. Each IPC figure carries "vs_raw", its rate divided by the raw
// loop's rate for the same payload.
//
// Both receivers are children started from this program with
// "--raw-sink FD" or "--ipc-sink SOCKET" (a fresh process image, so no
// memory is shared copy-on-write with the sender); they only read: the raw
// one discards bytes, the IPC one counts messages and answers a summary
// call. The figures are thus the cost of sending, framing, encoding and
// decoding across a process boundary.
//
// The raw loop writes from a buffer it already holds; so do the IPC
// senders: each payload is copied into a buffer of its own with the clock
// stopped, and handed over to the connection (moved, as the daemon and the
// extension hand over their batches and chunks), not copied on the clock.
// The sender keeps the memory it frees instead of giving it back to the
// system, so those copies land in pages it has used before, as the raw
// loop's buffer is: on some virtual machines the first touch of a fresh
// page, by the program or by the kernel copying from it, costs far more
// than copying it, and the chunk figures would measure how the allocator
// recycled the copies rather than this layer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dispatch/EventLoop.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "platform/ipc/IpcListener.hpp"

using namespace pellmark;

namespace {

const IpcInterface& sinkInterface() {
    static const IpcInterface interface(
        "Sink", {SelectorDescription::oneWay("take:", {{ArgumentKind::data}}),
                 SelectorDescription::withReply("countWithReply", {}, {{ArgumentKind::int64}})});
    return interface;
}

class Sink final : public ExportedObject {
public:
    void receive(IpcMessage message) override {
        if (message.selector == "take:") {
            ++count_;
        } else {
            message.reply->send({IpcArgument::int64(count_)});
        }
    }

private:
    std::int64_t count_ = 0;
};

constexpr std::size_t smallPayload = 64;
constexpr std::size_t chunkPayload = 4 * 1024 * 1024;

// The raw loop's rates, for the ratios.
double rawMessagesPerSecond = 0;
double rawChunksPerSecond = 0;

pid_t forkOrDie() {
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    return pid;
}

pid_t spawnSelf(const std::vector<std::string>& arguments, int keepOpen = -1) {
    std::vector<std::string> all{"/proc/self/exe"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = forkOrDie();
    if (pid == 0) {
        if (keepOpen >= 0) ::fcntl(keepOpen, F_SETFD, 0);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    return pid;
}

int runRawSink(int fd) {
    static char buffer[1 << 16];
    while (::read(fd, buffer, sizeof(buffer)) > 0) {
    }
    return 0;
}

int runIpcSink(const char* socketPath) {
    EventLoop loop;
    auto listener = IpcListener::service(loop, socketPath, {0600, std::nullopt});
    listener->setAcceptHandler([](const std::shared_ptr<IpcConnection>& connection) {
        connection->setExportedInterface(sinkInterface());
        connection->setExportedObject(std::make_shared<Sink>());
        return true;
    });
    listener->resume();
    std::printf("ready\n");
    std::fflush(stdout);
    loop.run();
    return 0;
}

// A child that reads and discards until the socket closes.
struct RawSink {
    RawSink() {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
        pid = spawnSelf({"--raw-sink", std::to_string(pair[1])}, pair[1]);
        ::close(pair[1]);
        fd = pair[0];
    }
    ~RawSink() {
        ::close(fd);
        ::waitpid(pid, nullptr, 0);
    }
    void writeAll(const char* data, std::size_t size) const {
        while (size > 0) {
            const ssize_t count = ::write(fd, data, size);
            if (count <= 0) std::abort();
            data += count;
            size -= static_cast<std::size_t>(count);
        }
    }
    pid_t pid;
    int fd;
};

// A child serving the sink on a socket in a private directory.
struct IpcSink {
    IpcSink() {
        char pattern[] = "/tmp/tolvane-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        directory = pattern;
        socketPath = directory + "/sink.sock";
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) std::abort();
        const int savedStdout = ::dup(STDOUT_FILENO);
        ::dup2(ready[1], STDOUT_FILENO);
        pid = spawnSelf({"--ipc-sink", socketPath});
        ::dup2(savedStdout, STDOUT_FILENO);
        ::close(savedStdout);
        ::close(ready[1]);
        char line[8] = {};
        if (::read(ready[0], line, sizeof(line)) <= 0) std::abort();
        ::close(ready[0]);

        connection = IpcConnection::toService(loop, socketPath);
        connection->setRemoteInterface(sinkInterface());
        connection->resume();
    }
    ~IpcSink() {
        connection->invalidate();
        loop.poll();
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::unlink(socketPath.c_str());
        ::rmdir(directory.c_str());
    }
    // Waits until the sink has taken everything sent so far.
    void barrier() {
        bool done = false;
        connection->remoteProxy([](const IpcError& error) {
            std::fprintf(stderr, "barrier failed: %s\n", error.what());
            std::abort();
        }).call("countWithReply", {}, [&](IpcArguments) { done = true; });
        while (!done) loop.runOne(std::chrono::seconds(1));
    }
    void send(Bytes payload) {
        connection->remoteProxy([](const IpcError& error) {
            std::fprintf(stderr, "send failed: %s\n", error.what());
            std::abort();
        }).send("take:", argumentList(IpcArgument::data(std::move(payload))));
    }

    std::string directory;
    std::string socketPath;
    pid_t pid;
    EventLoop loop;
    std::shared_ptr<IpcConnection> connection;
};

// Items per second of the timed loop, measured around it.
class Rate {
public:
    Rate() : start_(std::chrono::steady_clock::now()) {}
    double of(double items) const {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
        return items / elapsed.count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// Items per second over the stretches between start() and stop().
class PausedRate {
public:
    void start() { started_ = std::chrono::steady_clock::now(); }
    void stop() { elapsed_ += std::chrono::steady_clock::now() - started_; }
    double of(double items) const { return items / elapsed_.count(); }

private:
    std::chrono::steady_clock::time_point started_;
    std::chrono::duration<double> elapsed_{0};
};

// Writes `size`-byte payloads to a raw socket; returns payloads per second.
double rawWriteLoop(benchmark::State& state, std::size_t size) {
    RawSink sink;
    const std::string payload(size, 'x');
    const Rate rate;
    for (auto _ : state) sink.writeAll(payload.data(), payload.size());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
    return rate.of(static_cast<double>(state.iterations()));
}

// Sends `batch` one-way messages of `size` bytes per iteration, then waits
// for the sink to have taken them; reports the rate against `rawRate`.
void ipcOneWayLoop(benchmark::State& state, std::size_t size, int batch, double rawRate) {
    IpcSink sink;
    const std::vector<Bytes> batchPayloads(static_cast<std::size_t>(batch), Bytes(size, 'x'));
    const auto sendAll = [&sink](std::vector<Bytes>& payloads) {
        for (auto& payload : payloads) sink.send(std::move(payload));
        sink.barrier();
    };
    // One batch before the clock starts: the sink is a new process, and the
    // first touch of its buffers' pages is not what this measures.
    auto warmUp = batchPayloads;
    sendAll(warmUp);
    PausedRate rate;
    for (auto _ : state) {
        state.PauseTiming();
        auto payloads = batchPayloads;
        state.ResumeTiming();
        rate.start();
        sendAll(payloads);
        rate.stop();
    }
    const auto messages = state.iterations() * batch;
    state.SetItemsProcessed(messages);
    state.SetBytesProcessed(messages * static_cast<std::int64_t>(size));
    state.counters["vs_raw"] = rawRate > 0 ? rate.of(static_cast<double>(messages)) / rawRate : 0;
}

void RawWriteLoopSmall(benchmark::State& state) { rawMessagesPerSecond = rawWriteLoop(state, smallPayload); }
void IpcOneWaySmall(benchmark::State& state) { ipcOneWayLoop(state, smallPayload, 1000, rawMessagesPerSecond); }
void RawWriteLoopChunk(benchmark::State& state) { rawChunksPerSecond = rawWriteLoop(state, chunkPayload); }
void IpcChunk(benchmark::State& state) { ipcOneWayLoop(state, chunkPayload, 4, rawChunksPerSecond); }

} // namespace

BENCHMARK(RawWriteLoopSmall)->UseRealTime();
BENCHMARK(IpcOneWaySmall)->UseRealTime();
BENCHMARK(RawWriteLoopChunk)->UseRealTime();
BENCHMARK(IpcChunk)->UseRealTime();

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--raw-sink") return runRawSink(std::atoi(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "--ipc-sink") return runIpcSink(argv[2]);
    // The sender keeps what it frees (see above); the sinks run with the
    // allocator's defaults.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
