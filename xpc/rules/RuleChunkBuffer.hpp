// The chunks of the rule push in progress, until the push completes. Chunk
// 0 starts a push and drops whatever an earlier push left; the other chunks
// may come in any order and an index may repeat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "foundation/coding/Value.hpp"

namespace pellmark {

class RuleChunkBuffer {
public:
    struct Joined {
        // The whole push in index order, or the reason it is incomplete.
        std::optional<Bytes> data;
        std::string failure;
    };

    // False, storing nothing, for an index outside 0 ..< total.
    bool store(Bytes chunk, std::int32_t index, std::int32_t total);
    // Empties the buffer whether or not the push is whole. The expected
    // count is that of the last chunk 0; totals of later chunks are not
    // compared with it.
    Joined join();
    void clear() { chunks_.clear(); }

    bool empty() const { return chunks_.empty(); }
    std::size_t storedCount() const { return chunks_.size(); }
    std::int32_t expectedChunkCount() const { return expectedChunkCount_; }

private:
    std::map<std::int32_t, Bytes> chunks_;
    std::int32_t expectedChunkCount_ = 0;
};

} // namespace pellmark
