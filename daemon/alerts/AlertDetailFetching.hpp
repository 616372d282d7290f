// Reads the full view of one alert occurrence. The request service shows it
// to the application; the webhook worker builds each payload from it.
#pragma once

#include <optional>

#include "core/model/AlertDetail.hpp"

namespace pellmark {

class AlertDetailFetching {
public:
    virtual ~AlertDetailFetching() = default;

    // Nothing when the occurrence, its group or the activity row of its
    // latest event is gone, or a row does not read. Throws DatabaseError
    // when the read fails.
    virtual std::optional<AlertDetail> alertDetail(const UUID& occurrenceID) = 0;
};

} // namespace pellmark
