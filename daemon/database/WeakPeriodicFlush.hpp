// The periodic flush of a batcher that the loop must not keep alive: each
// tick locks the owner, flushes it and reports the flush's error to the
// loop (which drops it and tries again next tick); once the owner is gone
// the ticks do nothing until the loop is stopped.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <stop_token>

#include "foundation/concurrency/PeriodicFlushLoop.hpp"

namespace pellmark {

template <class Owner>
std::stop_source startWeakPeriodicFlush(std::weak_ptr<Owner> owner, void (Owner::*flush)(), Executor& executor,
                                        SleepFunction sleep, double intervalSeconds) {
    const auto interval =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(intervalSeconds));
    FlushFunction step = [owner = std::move(owner), flush](std::stop_token, AsyncCompletion done) {
        std::exception_ptr error;
        if (auto self = owner.lock()) {
            try {
                (self.get()->*flush)();
            } catch (...) {
                error = std::current_exception();
            }
        }
        done(error);
    };
    return periodicFlushLoop(executor, interval, std::move(sleep), std::move(step));
}

} // namespace pellmark
