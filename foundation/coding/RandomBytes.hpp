// Kernel randomness handed out from a per-thread buffer, so that a caller
// drawing a few bytes at a time (a UUID for every activity event) costs one
// getrandom() per 4 KiB rather than one per draw. A child process after
// fork() never hands out bytes its parent buffered: the buffer is
// discarded when the process has forked since it was filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pellmark {

// Fills `out` with bytes from the kernel's random source (getrandom with no
// flags). Throws std::runtime_error when the kernel refuses; the bytes
// buffered so far stay unused and the next call asks the kernel again.
void fillRandomBytes(std::span<std::uint8_t> out);

} // namespace pellmark
