// A timer handle that cancels its timer when replaced, reset or destroyed:
// a repeating timer whose handle is merely dropped goes on firing.
#pragma once

#include <memory>
#include <utility>

#include "app/lifecycle/TimerFactory.hpp"

namespace pellmark {

class OwnedTimer {
public:
    OwnedTimer() = default;
    OwnedTimer(const OwnedTimer&) = delete;
    OwnedTimer& operator=(const OwnedTimer&) = delete;
    ~OwnedTimer() { reset(); }

    OwnedTimer& operator=(std::shared_ptr<CancellableTimer> timer) {
        reset();
        timer_ = std::move(timer);
        return *this;
    }
    void reset() {
        if (timer_) timer_->cancel();
        timer_.reset();
    }
    explicit operator bool() const { return timer_ != nullptr; }

private:
    std::shared_ptr<CancellableTimer> timer_;
};

} // namespace pellmark
