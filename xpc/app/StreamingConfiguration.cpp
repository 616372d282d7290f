/*
 * Validates the polling settings, defines the two presets, and answers simple questions about a
 * streaming state.
 */
#include "xpc/app/StreamingConfiguration.hpp"

#include <stdexcept>

namespace pellmark {

StreamingConfiguration::StreamingConfiguration(std::int64_t pollIterations, Duration pollInterval)
    : pollIterations(pollIterations), pollInterval(pollInterval) {
    // Both checks run after the members are set, but a throw means no configuration exists, so
    // every constructed one has a positive totalTimeout.
    if (pollIterations <= 0) throw std::invalid_argument("pollIterations must be above zero");
    if (pollInterval <= Duration::zero()) throw std::invalid_argument("pollInterval must be above zero");
}

// The production preset waits 50 × 100 ms = 5000 ms in all, and the testing preset 5 × 10 ms = 50
// ms.
const StreamingConfiguration StreamingConfiguration::production(50, std::chrono::milliseconds(100));
const StreamingConfiguration StreamingConfiguration::testing(5, std::chrono::milliseconds(10));

std::chrono::milliseconds StreamingConfiguration::totalTimeout() const {
    // Any sub-millisecond part of the interval is dropped before multiplying.
    return std::chrono::duration_cast<std::chrono::milliseconds>(pollInterval) * pollIterations;
}

// Only subscribed counts as active; subscribing does not.
bool isActive(StreamingState state) { return state == StreamingState::subscribed; }

bool canStartSubscribing(StreamingState state) { return state == StreamingState::idle; }

const char* statusDescription(StreamingState state) {
    switch (state) {
    case StreamingState::idle: return "idle";
    case StreamingState::subscribing: return "subscribing";
    case StreamingState::subscribed: return "subscribed";
    }
    // A value outside the three named states also reads as "idle".
    return "idle";
}

} // namespace pellmark
