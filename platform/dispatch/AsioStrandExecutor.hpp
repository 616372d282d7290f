// The serial queue of an event loop (EventLoop::makeQueue()): a strand of
// its io_context, so work posted here never runs concurrently with other
// work of the same queue, whatever number of threads serve the loop. Delays
// are measured on the continuous clock, so a sleep spans the time the
// machine was suspended (Asio rechecks such timers at least every few
// minutes). Private to platform/dispatch: everyone else holds an Executor.
#pragma once

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "foundation/concurrency/Executor.hpp"

namespace pellmark {

class AsioStrandExecutor final : public Executor {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    explicit AsioStrandExecutor(asio::io_context& context);

    void post(Work work) override;
    void postAfter(Duration delay, Work work) override;

    const Strand& strand() const { return strand_; }

private:
    Strand strand_;
};

} // namespace pellmark
