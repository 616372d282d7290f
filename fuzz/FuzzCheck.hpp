// What the fuzz programs share: a failed property is a finding, reported
// the way libFuzzer saves a crashing input for.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace pellmark::fuzz {

inline void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

} // namespace pellmark::fuzz
