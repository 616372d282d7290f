// Test data both ends of the link tests build alike: the test program and
// xpc_test_daemon compile this file, so each side can check what the other
// sent without any of it crossing as a side channel.
#pragma once

#include <cstddef>
#include <vector>

#include "foundation/coding/Value.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/Rule.hpp"

namespace pellmark::testing {

// `count` distinct rules with long target patterns (about 1 KiB each
// encoded), so a few thousand make a push of several chunks.
std::vector<Rule> makeTestRules(std::size_t count);

// The pieces of `bytes`, each at most `chunkSize` long, in order.
std::vector<Bytes> splitIntoChunks(const Bytes& bytes, std::size_t chunkSize);

// An event whose target path is "/home/user/file-<index>".
ActivityEvent makeActivityEvent(std::size_t index);

} // namespace pellmark::testing
