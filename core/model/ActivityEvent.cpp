/*
 * Normalises an event's paths, encodes and decodes the event by key, and hashes it field by field
 * for unordered containers.
 */
#include "core/model/ActivityEvent.hpp"

#include "core/model/Hashing.hpp"
#include "foundation/text/UnicodeNormalization.hpp"

namespace pellmark {

// Only the two paths are rewritten; the id and every other field of the copy match the original.
ActivityEvent ActivityEvent::withNormalizedPaths() const {
    ActivityEvent copy = *this;
    copy.processPath = precomposedNFC(processPath);
    copy.targetPath = precomposedNFC(targetPath);
    return copy;
}

// processInfo is left out when absent; every other field is always written.
Value Codable<ActivityEvent>::encode(const ActivityEvent& event) {
    return KeyedEncoder()
        .encode("id", event.id)
        .encode("type", event.type)
        .encode("processPath", event.processPath)
        .encode("targetPath", event.targetPath)
        .encode("timestamp", event.timestamp)
        .encode("decision", event.decision)
        .encodeIfPresent("processInfo", event.processInfo)
        .encode("source", event.source)
        .finish();
}

// processInfo decodes to nothing when its key is missing; every other key is required.
ActivityEvent Codable<ActivityEvent>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return ActivityEvent{
        .id = keyed.decode<UUID>("id"),
        .type = keyed.decode<ESEventType>("type"),
        .processPath = keyed.decode<std::string>("processPath"),
        .targetPath = keyed.decode<std::string>("targetPath"),
        .timestamp = keyed.decode<Date>("timestamp"),
        .decision = keyed.decode<Decision>("decision"),
        .processInfo = keyed.decodeIfPresent<ProcessInfo>("processInfo"),
        .source = keyed.decode<DecisionSource>("source"),
    };
}

} // namespace pellmark

// Hashes all eight fields that the defaulted == compares, with the timestamp hashed through its
// interval since the reference date.
std::size_t std::hash<pellmark::ActivityEvent>::operator()(const pellmark::ActivityEvent& event) const noexcept {
    return pellmark::hashFields(event.id, event.type, event.processPath, event.targetPath,
                                event.timestamp.timeIntervalSinceReferenceDate, event.decision, event.processInfo,
                                event.source);
}
