// An event of a batch that the database refused on its own account (a
// constraint, a trigger, a value it cannot take) while the rest of the
// batch was stored.
#pragma once

#include <cstddef>
#include <string>

namespace pellmark {

struct RejectedActivityEvent {
    // Position of the event in the batch given.
    std::size_t index = 0;
    // The database's description of the refusal.
    std::string reason;

    bool operator==(const RejectedActivityEvent&) const = default;
};

} // namespace pellmark
