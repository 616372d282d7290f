/*
 * Converts an event record to and from a keyed value, one key per field under the field's own
 * name, and reads the same five keys back.
 */
#include "core/model/ESEventInfo.hpp"

namespace pellmark {

Value Codable<ESEventInfo>::encode(const ESEventInfo& info) {
    return KeyedEncoder()
        .encode("id", info.id)
        .encode("type", info.type)
        .encode("processPath", info.processPath)
        .encode("targetPath", info.targetPath)
        .encode("timestamp", info.timestamp)
        .finish();
}

// The keys here must match those written by encode; renaming one on either side breaks reading
// events that were stored or exchanged.
ESEventInfo Codable<ESEventInfo>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return ESEventInfo{
        .id = keyed.decode<UUID>("id"),
        .type = keyed.decode<ESEventType>("type"),
        .processPath = keyed.decode<std::string>("processPath"),
        .targetPath = keyed.decode<std::string>("targetPath"),
        .timestamp = keyed.decode<Date>("timestamp"),
    };
}

} // namespace pellmark
