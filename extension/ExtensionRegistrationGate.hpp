// Guards the registration of the health endpoint with the daemon: one
// request in flight at a time, none once registered, and a reply to a
// request sent before the last reset recognised as stale by its generation.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace pellmark {

class ExtensionRegistrationGate {
public:
    struct Attempt {
        enum class Kind { begin, alreadyInFlight, alreadyRegistered };
        Kind kind;
        // Set for `begin`.
        std::uint64_t generation = 0;
    };

    Attempt beginAttempt();
    // False when the reply is stale (nothing in flight, or another
    // generation); nothing changes then.
    bool finishAttempt(std::uint64_t generation, bool success);
    // Back to unregistered; generations keep counting, so a late reply to an
    // earlier request stays stale.
    void reset();
    // Back to the first state, generations included; for start-up only.
    void resetAll();

    bool isRegistered() const;

private:
    struct State {
        std::optional<std::uint64_t> inFlightGeneration;
        std::uint64_t nextGeneration = 0;
        bool registered = false;
    };

    mutable std::mutex lock_;
    State state_; // guarded by lock_
};

} // namespace pellmark
