// Drives timed work: sleep for the interval, flush, repeat, until stopped.
//
// The first flush comes one interval after the start; the interval is
// measured from the end of the previous flush. A CancellationError from the
// sleep or the flush, or a stop request on the returned source, ends the
// loop, and ending never triggers a final flush: owners that need their last
// data written flush it themselves. Any other error from the flush is
// dropped. Any other error from the sleep skips that cycle's flush; the loop
// then waits before sleeping again, starting at one interval and doubling up
// to maxSleepRetryDelay, so a sleep that keeps failing cannot spin.
//
// The loop's steps run on the executor; the sleep and flush functions take
// care of their own isolation and may complete on any thread.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>

#include "foundation/concurrency/Executor.hpp"
#include "foundation/concurrency/Sleeper.hpp"

namespace pellmark {

using AsyncCompletion = std::function<void(std::exception_ptr)>;
using SleepFunction = std::function<void(std::chrono::nanoseconds, std::stop_token, AsyncCompletion)>;
using FlushFunction = std::function<void(std::stop_token, AsyncCompletion)>;

inline constexpr std::chrono::nanoseconds maxSleepRetryDelay = std::chrono::seconds(60);

// Starts the loop and returns at once; request_stop() on the result ends it.
// The executor must outlive the loop.
std::stop_source periodicFlushLoop(Executor& executor, std::chrono::nanoseconds interval, SleepFunction sleep,
                                   FlushFunction flush);

// The sleeper's sleep() as a sleep function, for owners of timed work that
// take one.
SleepFunction sleepFunction(std::shared_ptr<Sleeper> sleeper);

// The same, sleeping with the sleeper's sleep().
std::stop_source periodicFlushLoop(Executor& executor, std::chrono::nanoseconds interval,
                                   std::shared_ptr<Sleeper> sleeper, FlushFunction flush);

} // namespace pellmark
