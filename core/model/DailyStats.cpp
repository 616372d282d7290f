#include "core/model/DailyStats.hpp"

#include "core/model/StatsCounts.hpp"

namespace pellmark {

Value Codable<DailyStats>::encode(const DailyStats& stats) {
    KeyedEncoder encoder;
    encoder.encode("date", stats.date).encode("processPath", stats.processPath).encode("eventType", stats.eventType);
    encodeStatsCounts(encoder, stats);
    return encoder.encode("updatedAt", stats.updatedAt).finish();
}

DailyStats Codable<DailyStats>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    DailyStats stats;
    stats.date = keyed.decode<std::int64_t>("date");
    stats.processPath = keyed.decode<std::string>("processPath");
    stats.eventType = keyed.decode<std::string>("eventType");
    decodeStatsCounts(keyed, stats);
    stats.updatedAt = keyed.decode<std::int64_t>("updatedAt");
    return stats;
}

} // namespace pellmark
