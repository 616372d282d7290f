// The Asio side of an event loop. Only the platform's .cpp files include
// this: what they build on the loop's io_context (sockets, descriptor and
// signal watches, timers, strands) stays behind their own classes, so no
// public header, and no program or library above the platform, sees Asio.
#pragma once

#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "platform/dispatch/EventLoop.hpp"

namespace pellmark {

struct EventLoop::Impl {
    asio::io_context context;
    // Keeps run() serving while nothing is pending, until stop().
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
    std::vector<std::thread> threads; // made by start(), joined by join()
};

inline asio::io_context& asioContext(EventLoop& loop) { return loop.impl().context; }

} // namespace pellmark
