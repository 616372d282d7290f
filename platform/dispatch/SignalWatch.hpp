// A watch of one signal on an event loop: `onSignal` runs, on a thread
// serving the loop, for every delivery until the watch is released (or
// replaced). While a watch exists the signal no longer ends the process.
#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/EventLoop.hpp"

namespace pellmark {

class SignalWatch {
public:
    // Watches nothing.
    SignalWatch() = default;

    explicit operator bool() const { return static_cast<bool>(set_); }

private:
    friend SignalWatch watchSignal(EventLoop& loop, int signalNumber, std::function<void()> onSignal);
    struct Set;
    explicit SignalWatch(std::shared_ptr<Set> set) : set_(std::move(set)) {}

    std::shared_ptr<Set> set_;
};

SignalWatch watchSignal(EventLoop& loop, int signalNumber, std::function<void()> onSignal);

} // namespace pellmark
