// What a client has done with the events it received, counted by reason so
// an operator can see opens that went through unseen.
#pragma once

#include <array>
#include <cstdint>

#include "platform/es/ESAnswer.hpp"

namespace pellmark {

struct ESClientStatistics {
    std::uint64_t delivered = 0; // handed to the handler
    std::uint64_t deliveredEarly = 0; // of those, answered early on the producer's thread
    std::array<std::uint64_t, esAnswerSourceCount> answeredBy{};
    std::uint64_t ownProcess = 0;     // the guard's own opens, answered by the reader
    std::uint64_t kernelOverflows = 0; // the kernel's queue overflowed: opens went through unseen
    std::uint64_t answerFailures = 0;  // the kernel refused an answer
    std::uint64_t descriptorShortages = 0; // reads the kernel failed for want of a descriptor (it refused those opens)

    std::uint64_t answered(ESAnswerSource source) const { return answeredBy[static_cast<std::size_t>(source)]; }
};

} // namespace pellmark
