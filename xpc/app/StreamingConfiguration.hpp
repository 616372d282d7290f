// How long a second activity subscriber waits for a subscription under
// way: `pollIterations` checks, `pollInterval` apart.
#pragma once

#include <chrono>
#include <cstdint>

namespace pellmark {

struct StreamingConfiguration {
    using Duration = std::chrono::nanoseconds;

    // std::invalid_argument unless both are above zero: a configuration that
    // never checks is a programming error.
    StreamingConfiguration(std::int64_t pollIterations, Duration pollInterval);

    static const StreamingConfiguration production; // 50 checks, 0.1 s apart
    static const StreamingConfiguration testing;    // 5 checks, 10 ms apart

    // The interval in whole milliseconds times the number of checks.
    std::chrono::milliseconds totalTimeout() const;

    std::int64_t pollIterations;
    Duration pollInterval;

    bool operator==(const StreamingConfiguration&) const = default;
};

// Where the activity subscription stands.
enum class StreamingState { idle, subscribing, subscribed };

bool isActive(StreamingState state);
bool canStartSubscribing(StreamingState state);
const char* statusDescription(StreamingState state);

} // namespace pellmark
