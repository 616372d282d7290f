// The dashboard's view model on the real daemon: the test program is the
// application, the view model lives on `main`, and its timers tick only
// when a test says so (virtual time over a real daemon and real sockets).
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "app/dashboard/DashboardViewModel.hpp"
#include "app_daemon_e2e/AppClientFixture.hpp"

namespace pellmark::testing {

using namespace std::chrono_literals;

// Repeating timers that fire only on tick(), on the view model's executor.
class TickedTimerFactory final : public TimerFactory {
public:
    explicit TickedTimerFactory(Executor& executor) : executor_(executor) {}

    std::shared_ptr<CancellableTimer> makeTimer(Interval interval, Handler handler) override {
        return add(interval, std::move(handler));
    }
    std::shared_ptr<CancellableTimer> makeRepeatingTimer(Interval interval, Handler handler) override {
        return add(interval, std::move(handler));
    }
    // Fires, on the executor, every live timer of `interval`.
    void tick(Interval interval) {
        executor_.post([this, interval] {
            const auto due = timers_;
            for (const auto& timer : due) {
                if (!timer->cancelled && timer->interval == interval) timer->handler();
            }
        });
    }

private:
    struct Ticked final : CancellableTimer {
        Interval interval;
        Handler handler;
        bool cancelled = false;
        void cancel() override { cancelled = true; }
    };
    std::shared_ptr<CancellableTimer> add(Interval interval, Handler handler) {
        auto timer = std::make_shared<Ticked>();
        timer->interval = interval;
        timer->handler = std::move(handler);
        timers_.push_back(timer);
        return timer;
    }

    Executor& executor_;
    std::vector<std::shared_ptr<Ticked>> timers_;
};

class DashboardE2ETest : public AppClientE2ETest {
protected:
    // Runs `work` on main and waits for it.
    template <class Work>
    auto onMain(Work work) {
        using Result = decltype(work());
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        main.post([promise, &work] {
            if constexpr (std::is_void_v<Result>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        });
        if (future.wait_for(waitLimit) != std::future_status::ready) throw std::runtime_error("main did not run");
        return future.get();
    }
    void TearDown() override {
        onMain([&] { model.reset(); });
        // Calls still waiting hold the connection until they end; on a
        // clock the test stopped moving their time limits never come, so
        // end them here rather than leak the connection.
        if (client) {
            auto reset = std::make_shared<std::promise<void>>();
            auto done = reset->get_future();
            client->resetForDaemonRecovery([reset] { reset->set_value(); });
            done.wait_for(waitLimit);
        }
        AppClientE2ETest::TearDown();
    }

    bool eventuallyOnMain(const std::function<bool()>& condition) {
        return eventually([&] { return onMain(condition); }, waitLimit, 5ms);
    }

    void createModel(std::shared_ptr<AppDaemonConnection> connection) {
        client = std::move(connection);
        onMain([&] {
            model = DashboardViewModel::create(*client, main, timers, rulesDidChange);
            announcements = rulesDidChange.subscribe([&](const std::vector<PathRule>&) { ++announced; });
        });
    }

    // Every retained event once, the groups holding exactly them, as many
    // as the daemon stored.
    ::testing::AssertionResult holdsEachStoredEventOnce(std::int64_t stored) {
        return onMain([&]() -> ::testing::AssertionResult {
            const auto events = model->retainedActivity().allEvents();
            std::set<UUID> ids;
            for (const auto& event : events) ids.insert(event.id);
            if (ids.size() != events.size()) return ::testing::AssertionFailure() << "a retained event twice";
            if (static_cast<std::int64_t>(events.size()) != stored)
                return ::testing::AssertionFailure() << events.size() << " retained of " << stored;
            if (model->groupCache().eventCount() != events.size())
                return ::testing::AssertionFailure() << model->groupCache().eventCount() << " grouped";
            if (model->seenEventCount() != events.size())
                return ::testing::AssertionFailure() << model->seenEventCount() << " seen";
            return ::testing::AssertionSuccess();
        });
    }
    std::int64_t storedCount() {
        const auto count = await<std::int64_t>([&](auto done) { client->getActivityCount({}, done); });
        if (!count.hasValue()) throw std::runtime_error(failureText(count.error()));
        return count.value();
    }
    std::int64_t retained() {
        return onMain([&] { return static_cast<std::int64_t>(model->retainedActivity().count()); });
    }

    TickedTimerFactory timers{main};
    Subject<std::vector<PathRule>> rulesDidChange;
    Subscription announcements;
    int announced = 0;
    std::shared_ptr<AppDaemonConnection> client;
    std::shared_ptr<DashboardViewModel> model;
};

inline Rule denyRule(const std::string& target) {
    return Rule{.id = UUID::random(),
                .processPattern = PathPattern::glob("/usr/bin/cat"),
                .targetPattern = PathPattern::glob(target),
                .action = Decision::deny()};
}

} // namespace pellmark::testing
