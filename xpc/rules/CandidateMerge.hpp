// The candidate rules of one evaluation, from the several lists the target
// index found (each in rising rank order), handed out in rising rank order
// and each once: the order in which the plain scan over every rule would
// have met them. Reused from one evaluation to the next on a thread, so an
// evaluation allocates nothing once the buffers have grown.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pellmark {

class CandidateMerge {
public:
    // Forgets the lists of the last evaluation.
    void clear();
    // A list in rising order; it must stay valid until next() is done.
    void add(std::span<const std::uint32_t> ranks);
    // The merge's own list for ranks an index puts together for this one
    // evaluation; add() it once filled.
    std::vector<std::uint32_t>& buffer() { return buffer_; }

    // The lowest rank not handed out yet, or none when all have been.
    std::optional<std::uint32_t> next();

private:
    std::vector<std::span<const std::uint32_t>> lists_;
    std::vector<std::uint32_t> buffer_;
};

} // namespace pellmark
