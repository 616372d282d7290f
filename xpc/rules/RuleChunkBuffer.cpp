/*
 * Collects one push's chunks by index and joins them in index order once the count named by the
 * last chunk 0 is stored.
 */
#include "xpc/rules/RuleChunkBuffer.hpp"

namespace pellmark {

bool RuleChunkBuffer::store(Bytes chunk, std::int32_t index, std::int32_t total) {
    // A total of zero or less rejects every index.
    if (index < 0 || index >= total) return false;
    // Chunk 0 resets the buffer, so chunks that arrived before it are dropped.
    if (index == 0) {
        chunks_.clear();
        expectedChunkCount_ = total;
    }
    // A repeated index replaces the earlier chunk and is counted once.
    chunks_.insert_or_assign(index, std::move(chunk));
    return true;
}

RuleChunkBuffer::Joined RuleChunkBuffer::join() {
    // Moved out and cleared first, so the buffer is empty on every return, failures included.
    std::map<std::int32_t, Bytes> chunks = std::move(chunks_);
    chunks_.clear();
    const std::size_t stored = chunks.size();
    if (stored != static_cast<std::size_t>(expectedChunkCount_)) {
        return {std::nullopt, "Missing chunks: expected " + std::to_string(expectedChunkCount_) + ", got " +
                                  std::to_string(stored)};
    }
    // A push that fits in one chunk is that chunk: no copy.
    if (expectedChunkCount_ == 1) {
        const auto only = chunks.find(0);
        if (only != chunks.end()) return {std::move(only->second), {}};
    }
    std::size_t size = 0;
    for (const auto& [index, chunk] : chunks) size += chunk.size();
    Bytes data;
    data.reserve(size);
    // The stored count can match while an index is missing, e.g. expected 3 with 0, 1 and 5 stored
    // under a later call's larger total; this loop then reports index 2.
    for (std::int32_t index = 0; index < expectedChunkCount_; ++index) {
        const auto found = chunks.find(index);
        if (found == chunks.end()) return {std::nullopt, "Missing chunk at index " + std::to_string(index)};
        data.insert(data.end(), found->second.begin(), found->second.end());
    }
    return {std::move(data), {}};
}

} // namespace pellmark
