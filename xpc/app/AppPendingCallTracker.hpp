// One table of waiting calls per reply type. The tables are shared, so a
// time limit that fires after its connection object is gone still finds a
// live table (and nothing in it).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "foundation/coding/Value.hpp"
#include "xpc/app/PendingCallStorage.hpp"

namespace pellmark {

class AppPendingCallTracker {
public:
    // The page of an activity query and the number of events that match
    // the filter.
    struct ActivityQueryResult {
        Bytes data;
        std::int64_t count = 0;
    };

    const std::shared_ptr<PendingCallStorage<Bytes>> data = std::make_shared<PendingCallStorage<Bytes>>();
    const std::shared_ptr<PendingCallStorage<bool>> boolean = std::make_shared<PendingCallStorage<bool>>();
    const std::shared_ptr<PendingCallStorage<std::string>> string =
        std::make_shared<PendingCallStorage<std::string>>();
    const std::shared_ptr<PendingCallStorage<std::int64_t>> integer =
        std::make_shared<PendingCallStorage<std::int64_t>>();
    const std::shared_ptr<PendingCallStorage<ActivityQueryResult>> activityQuery =
        std::make_shared<PendingCallStorage<ActivityQueryResult>>();

    // Each table in turn, one lock at a time; the sum of the counts.
    std::int64_t failAll(const std::exception_ptr& error);
};

} // namespace pellmark
