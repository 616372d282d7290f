/*
 * Each thread draws from its own 4 KiB buffer filled by getrandom, handing bytes out in order and
 * zeroing each one after it is copied. A counter is bumped in every forked child by a
 * pthread_atfork handler, registered on the first refill. A buffer filled under an older count is
 * treated as spent.
 */
#include "foundation/coding/RandomBytes.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pellmark {
namespace {

// Bumped in every child fork() makes; a buffer filled under another value
// holds bytes the parent may hand out too.
std::atomic<std::uint64_t> forkGeneration{0};

void noteFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

void registerForkHandler() {
    // Being a function-local static, pthread_atfork runs once per process even though every refill
    // calls this.
    static const int registered = pthread_atfork(nullptr, nullptr, noteFork);
    (void)registered;
}

void readKernelRandomness(std::uint8_t* data, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = getrandom(data + filled, size - filled, 0);
        if (n < 0) {
            // A call interrupted by a signal is retried, and a short read carries on from where it
            // stopped.
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("getrandom failed: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
}

struct RandomBuffer {
    std::array<std::uint8_t, 4096> bytes{};
    std::size_t used = bytes.size();
    std::uint64_t generation = 0;

    void take(std::span<std::uint8_t> out) {
        if (generation != forkGeneration.load(std::memory_order_relaxed)) used = bytes.size();
        std::size_t copied = 0;
        while (copied < out.size()) {
            if (used == bytes.size()) refill();
            const std::size_t n = std::min(out.size() - copied, bytes.size() - used);
            std::memcpy(out.data() + copied, bytes.data() + used, n);
            // Bytes handed out are not kept.
            std::memset(bytes.data() + used, 0, n);
            used += n;
            copied += n;
        }
    }

    void refill() {
        registerForkHandler();
        // The buffer is marked empty before the read, so if getrandom throws, no stale bytes are
        // handed out and the next take refills.
        used = bytes.size();
        readKernelRandomness(bytes.data(), bytes.size());
        generation = forkGeneration.load(std::memory_order_relaxed);
        used = 0;
    }
};

} // namespace

void fillRandomBytes(std::span<std::uint8_t> out) {
    thread_local RandomBuffer buffer;
    buffer.take(out);
}

} // namespace pellmark
