// What the heap holds, for benchmarks that report what a structure keeps.
#pragma once

#include <malloc.h>

#include <cstddef>

namespace pellmark::bench {

// Bytes glibc has handed out, in its arenas and mapped on their own.
inline std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace pellmark::bench
