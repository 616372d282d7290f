// A dashboard view model over the stand-in daemon on the manual executor:
// the daemon's history answers queries by tab filter, limit and offset, as
// the real one does, and its rules are what getRules reads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "app/dashboard/DashboardViewModel.hpp"
#include "app/model/ActivityEventFactory.hpp"
#include "app/model/StandInDaemonConnection.hpp"

namespace pellmark::apptest {

// The page of `history` (kept newest first) that the filter selects.
inline ActivityPage historyPage(const std::vector<ActivityEvent>& history, const ActivityFilter& filter,
                                std::int64_t limit, std::int64_t offset) {
    std::vector<ActivityEvent> matching;
    for (const auto& event : history) {
        if (!filter.includeDecisions || filter.includeDecisions->contains(event.decision)) matching.push_back(event);
    }
    ActivityPage page;
    page.totalCount = static_cast<std::int64_t>(matching.size());
    const auto begin = std::min<std::size_t>(static_cast<std::size_t>(offset), matching.size());
    const auto end = std::min<std::size_t>(begin + static_cast<std::size_t>(limit), matching.size());
    page.events.assign(matching.begin() + static_cast<std::ptrdiff_t>(begin),
                       matching.begin() + static_cast<std::ptrdiff_t>(end));
    return page;
}

class DashboardModelFixture : public ::testing::Test {
protected:
    ManualExecutor executor;
    StandInDaemonConnection daemon{executor};
    RealTimerFactory timers{executor};
    Subject<std::vector<PathRule>> rulesDidChange;
    std::vector<ActivityEvent> history;
    std::vector<Rule> rules;

    void SetUp() override {
        daemon.onQueryActivity = [this](const ActivityFilter& filter, std::int64_t limit, std::int64_t offset) {
            return AsyncResult<ActivityPage>::success(historyPage(history, filter, limit, offset));
        };
        daemon.onGetRules = [this] { return AsyncResult<std::vector<Rule>>::success(rules); };
    }

    std::shared_ptr<DashboardViewModel> loaded() {
        auto model = DashboardViewModel::create(daemon, executor, timers, rulesDidChange);
        model->loadInitialData();
        executor.runUntilIdle();
        return model;
    }
};

} // namespace pellmark::apptest
