// What the alert store made of one stored activity event: whether it joined
// or opened an alert occurrence, and whether a suppression silenced it.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/coding/UUID.hpp"

namespace pellmark {

struct AlertClassificationResult {
    UUID eventID;
    std::optional<UUID> groupID;
    std::optional<UUID> occurrenceID;
    bool didCreateOccurrence = false;
    bool didSuppress = false;
    std::int64_t repeatCount = 0;

    bool operator==(const AlertClassificationResult&) const = default;
};

} // namespace pellmark
