// The JSON document that announces an alert occurrence to a webhook sink.
// Only the fields a receiver needs leave the process: the latest event's
// paths, not its process information or decision source.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"
#include "foundation/coding/UUID.hpp"
#include "core/model/AlertDetail.hpp"
#include "core/model/AlertProcessIdentity.hpp"
#include "core/model/Decision.hpp"
#include "core/model/FileOperation.hpp"
#include "core/model/RuleReference.hpp"

namespace pellmark {

struct AlertWebhookPayload {
    static constexpr std::string_view triggeredEventType = "sensitive_alert.triggered";

    // Stored, not computed: a decoded payload keeps the text it was sent.
    std::string eventType;
    UUID deliveryID;
    UUID occurrenceID;
    UUID groupID;
    UUID activityEventID;
    Date occurredAt;
    std::int64_t repeatCount = 0;
    RuleReference ruleReference;
    AlertProcessIdentity processIdentity;
    std::string processPath;
    std::string targetPath;
    FileOperation operation;
    Decision decision;

    // The latest activity of the occurrence: its event id, its paths, and
    // the time it was last seen.
    static AlertWebhookPayload make(const UUID& deliveryID, const AlertDetail& detail);

    bool operator==(const AlertWebhookPayload&) const = default;
};

template <>
struct Codable<AlertWebhookPayload> {
    static Value encode(const AlertWebhookPayload& payload);
    static AlertWebhookPayload decode(const ValueDecoder& decoder);
};

} // namespace pellmark
