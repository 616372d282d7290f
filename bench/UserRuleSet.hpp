// Rule sets shaped like a user's, for the benchmarks that need many rules:
// global rules over secret folders, rules of particular programs and of
// teams, a few regular expressions and suffix patterns. None concerns a
// benchmark's own files (none lives under /home/u).
#pragma once

#include <cstddef>
#include <vector>

#include "core/model/PathRule.hpp"

namespace pellmark::bench {

// `count` rules as the daemon stores them, each with its own target.
std::vector<PathRule> userRuleSet(std::size_t count);

} // namespace pellmark::bench
