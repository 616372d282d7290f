// The executor of the daemon and the extension: a strand of an io_context,
// so work posted here never runs concurrently with other work of the same
// executor, whatever number of threads run the context. Delays are measured
// on the continuous clock, so a sleep spans the time the machine was
// suspended (Asio rechecks such timers at least every few minutes).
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
