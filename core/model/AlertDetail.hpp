// The full view of one alert occurrence: the occurrence with its group, the
// rule and process it concerns, and the latest activity event merged into
// it. The application shows it, the webhook worker builds its payload from
// it, and the daemon reads it to create a suppression.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"
#include "foundation/coding/UUID.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/AlertProcessIdentity.hpp"
#include "core/model/Decision.hpp"
#include "core/model/FileOperation.hpp"
#include "core/model/RuleReference.hpp"

namespace pellmark {

struct AlertDetail {
    UUID occurrenceID;
    UUID groupID;
    UUID firstActivityEventID;
    UUID latestActivityEventID;
    RuleReference ruleReference;
    AlertProcessIdentity processIdentity;
    // The rule's target pattern in the text form the alert store keeps.
    std::string targetPattern;
    FileOperation operation;
    Decision decision;
    Date firstSeenAt;
    Date lastSeenAt;
    std::int64_t repeatCount = 0;
    ActivityEvent latestActivityEvent;

    const UUID& id() const { return occurrenceID; }

    bool operator==(const AlertDetail&) const = default;
};

template <>
struct Codable<AlertDetail> {
    static Value encode(const AlertDetail& detail);
    static AlertDetail decode(const ValueDecoder& decoder);
};

} // namespace pellmark
