// The event loop of a program: where its sockets, descriptor and signal
// watches and timers wait, and where the serial queues made on it run. It
// is served by threads the program chooses: the calling thread (run()),
// threads of the loop's own (start()), or a thread that drives it by hand
// between checks of its own (runOne(), poll()). A handler that throws is
// logged as a fault and serving goes on: one failed piece of work must not
// take the process down with it.
//
// The loop stays open until stop(), with or without work pending. Objects
// placed on a loop (connections, listeners, watches, queues) must not
// outlive it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "foundation/concurrency/Executor.hpp"

namespace pellmark {

class EventLoop {
public:
    // What the platform's implementations place their work on; declared in
    // platform/dispatch/AsioEventLoop.hpp, which only they include.
    struct Impl;

    EventLoop();
    // Stops the loop and joins its threads; handlers still queued never run.
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Serves the loop on the calling thread until stop().
    void run();
    // Runs at most one handler, waiting up to `limit` for one to be ready.
    // True when one ran.
    bool runOne(std::chrono::milliseconds limit);
    // Runs the handlers that are ready now, without waiting for more.
    // Returns how many ran.
    std::size_t poll();

    // `count` threads of the loop's own serve it until stop().
    void start(int count);
    // Every thread serving the loop returns as soon as its current handler
    // is done, and the loop serves nothing more: what is still queued never
    // runs. From any thread, handlers of this loop included.
    void stop();
    // Waits for the threads start() made; call stop() first. Not from a
    // handler of this loop.
    void join();

    // A serial queue on this loop (a strand): its tasks run one at a time,
    // in posting order (delayed ones in order of due time), on whichever
    // thread serves the loop. A task that throws is logged and ends there.
    // Delays are measured on the continuous clock, so a sleep spans the time
    // the machine was suspended.
    std::unique_ptr<Executor> makeQueue();

    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace pellmark
