#include "platform/dispatch/AsioStrandExecutor.hpp"

#include <asio/basic_waitable_timer.hpp>
#include <asio/bind_executor.hpp>
#include <asio/post.hpp>

#include <memory>

#include "foundation/concurrency/ContinuousClock.hpp"
#include "platform/log/TaskBoundary.hpp"

namespace pellmark {

namespace {

using ContinuousTimer = asio::basic_waitable_timer<ContinuousClock>;

// A task that throws ends there: the strand and the threads that run its
// io_context go on with the next one.
void runTask(const Executor::Work& work) { log::runContained("concurrency", "A task", work); }

} // namespace

AsioStrandExecutor::AsioStrandExecutor(asio::io_context& context) : strand_(asio::make_strand(context)) {}

void AsioStrandExecutor::post(Work work) {
    asio::post(strand_, [work = std::move(work)] { runTask(work); });
}

void AsioStrandExecutor::postAfter(Duration delay, Work work) {
    // The timer keeps itself alive through its own handler.
    auto timer = std::make_shared<ContinuousTimer>(strand_, delay);
    timer->async_wait([timer, work = std::move(work)](const std::error_code& error) {
        if (!error) runTask(work);
    });
}

} // namespace pellmark
