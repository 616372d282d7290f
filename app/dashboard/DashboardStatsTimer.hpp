// The repeating refresh of the dashboard's figures while live activity
// flows. At most one timer ever ticks: starting again replaces it.
#pragma once

#include <memory>

#include "app/dashboard/OwnedTimer.hpp"

namespace pellmark {

class DashboardStatsTimer {
public:
    explicit DashboardStatsTimer(TimerFactory& factory) : factory_(factory) {}

    void start(std::chrono::duration<double> interval, std::function<void()> handler) {
        stop();
        timer_ = factory_.makeRepeatingTimer(interval, std::move(handler));
        isRunning_ = true;
    }
    void stop() {
        timer_.reset();
        isRunning_ = false;
    }
    bool isRunning() const { return isRunning_; }
    bool hasTimer() const { return static_cast<bool>(timer_); }

private:
    TimerFactory& factory_;
    OwnedTimer timer_;
    bool isRunning_ = false;
};

} // namespace pellmark
