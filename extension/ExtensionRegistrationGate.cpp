/*
 * Tracks registration under one mutex. beginAttempt admits a request only when none is in flight
 * and the endpoint is not yet registered, giving it the next generation; finishAttempt accepts
 * only the reply whose generation matches the one in flight.
 */
#include "extension/ExtensionRegistrationGate.hpp"

namespace pellmark {

ExtensionRegistrationGate::Attempt ExtensionRegistrationGate::beginAttempt() {
    std::lock_guard lock(lock_);
    if (state_.inFlightGeneration) return {Attempt::Kind::alreadyInFlight};
    if (state_.registered) return {Attempt::Kind::alreadyRegistered};
    // Generations start at 1, so the first attempt after resetAll gets 1 and each later one the
    // next number.
    state_.inFlightGeneration = ++state_.nextGeneration;
    return {Attempt::Kind::begin, state_.nextGeneration};
}

bool ExtensionRegistrationGate::finishAttempt(std::uint64_t generation, bool success) {
    std::lock_guard lock(lock_);
    if (state_.inFlightGeneration != generation) return false;
    state_.inFlightGeneration.reset();
    if (success) state_.registered = true;
    return true;
}

void ExtensionRegistrationGate::reset() {
    std::lock_guard lock(lock_);
    state_.inFlightGeneration.reset();
    state_.registered = false;
}

void ExtensionRegistrationGate::resetAll() {
    std::lock_guard lock(lock_);
    state_ = State{};
}

bool ExtensionRegistrationGate::isRegistered() const {
    std::lock_guard lock(lock_);
    return state_.registered;
}

} // namespace pellmark
