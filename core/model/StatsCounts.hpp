// The six counters that a day's statistics row and a period's snapshot
// share, coded the same way in both: the two split pending counts read as 0
// when missing, for rows written before deferred decisions were split.
#pragma once

#include <cstdint>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

template <class Record>
void encodeStatsCounts(KeyedEncoder& encoder, const Record& record) {
    encoder.encode("blockedCount", record.blockedCount)
        .encode("allowedCount", record.allowedCount)
        .encode("pendingCount", record.pendingCount)
        .encode("pendingAllowCount", record.pendingAllowCount)
        .encode("pendingDenyCount", record.pendingDenyCount)
        .encode("totalEvents", record.totalEvents);
}

template <class Record>
void decodeStatsCounts(const KeyedDecoder& keyed, Record& record) {
    record.blockedCount = keyed.decode<std::int64_t>("blockedCount");
    record.allowedCount = keyed.decode<std::int64_t>("allowedCount");
    record.pendingCount = keyed.decode<std::int64_t>("pendingCount");
    record.pendingAllowCount = keyed.decodeOr<std::int64_t>("pendingAllowCount", 0);
    record.pendingDenyCount = keyed.decodeOr<std::int64_t>("pendingDenyCount", 0);
    record.totalEvents = keyed.decode<std::int64_t>("totalEvents");
}

} // namespace pellmark
