// Which classification results announce a new alert occurrence, as the
// deliverers receive them: both ways of storing activity (the persistence
// batcher and the direct write) announce the same events the same way.
#pragma once

#include <vector>

#include "core/model/ActivityEvent.hpp"
#include "core/model/AlertDeliveryEvent.hpp"
#include "core/model/AlertDelivering.hpp"
#include "daemon/database/AlertClassificationResult.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {

// One delivery event per result that opened an occurrence (with its group
// and occurrence known) for an event of `events`, in result order. When
// `events` repeats an identifier, the first event of it gives the time.
std::vector<AlertDeliveryEvent> newOccurrenceDeliveries(const std::vector<AlertClassificationResult>& results,
                                                        const std::vector<ActivityEvent>& events);

// Hands those delivery events, when there are any, to the deliverer in one
// call. Delivery owns its failures: one that escapes is logged on `log`
// and goes no further, since the events are stored either way.
void deliverNewOccurrences(AlertDelivering* deliverer, const std::vector<AlertClassificationResult>& results,
                           const std::vector<ActivityEvent>& events, const log::Logger& log);

} // namespace pellmark
