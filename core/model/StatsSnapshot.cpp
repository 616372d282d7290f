/*
 * Codes a statistics snapshot as one keyed value: the period first, then the six counters through
 * the helpers shared with daily rows, then the range bounds.
 */
#include "core/model/StatsSnapshot.hpp"

#include "core/model/StatsCounts.hpp"

namespace pellmark {

Value Codable<StatsSnapshot>::encode(const StatsSnapshot& snapshot) {
    KeyedEncoder encoder;
    encoder.encode("period", snapshot.period);
    encodeStatsCounts(encoder, snapshot);
    return encoder.encode("startDate", snapshot.startDate).encode("endDate", snapshot.endDate).finish();
}

StatsSnapshot Codable<StatsSnapshot>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    StatsSnapshot snapshot;
    snapshot.period = keyed.decode<StatsPeriod>("period");
    // Through the shared helper the two split pending counts read as 0 when absent; the other
    // counters, the period and both dates must be present.
    decodeStatsCounts(keyed, snapshot);
    snapshot.startDate = keyed.decode<std::int64_t>("startDate");
    snapshot.endDate = keyed.decode<std::int64_t>("endDate");
    return snapshot;
}

} // namespace pellmark
