/*
 * Runs work on one strand of an io_context, so posted items never run at the same time, either
 * straight away or after a delay measured on the continuous clock.
 */
#include "core/concurrency/AsioStrandExecutor.hpp"

#include <asio/basic_waitable_timer.hpp>
#include <asio/bind_executor.hpp>
#include <asio/post.hpp>

#include <memory>

#include "core/concurrency/ContinuousClock.hpp"

namespace pellmark {

namespace {

using ContinuousTimer = asio::basic_waitable_timer<ContinuousClock>;

} // namespace

AsioStrandExecutor::AsioStrandExecutor(asio::io_context& context) : strand_(asio::make_strand(context)) {}

void AsioStrandExecutor::post(Work work) { asio::post(strand_, std::move(work)); }

void AsioStrandExecutor::postAfter(Duration delay, Work work) {
    // The timer keeps itself alive through its own handler.
    auto timer = std::make_shared<ContinuousTimer>(strand_, delay);
    timer->async_wait([timer, work = std::move(work)](const std::error_code& error) {
        // A cancelled or failed wait drops the work instead of running it.
        if (!error) work();
    });
}

} // namespace pellmark
