// The production sleeper: waits on its executor's continuous clock until now
// plus the duration, with no tolerance, and ends early with a
// CancellationError as soon as its stop token is stopped. The completion
// always runs on the executor, never inline.
#pragma once

#include "foundation/concurrency/Executor.hpp"
#include "foundation/concurrency/Sleeper.hpp"

namespace pellmark {

class ContinuousSleeper final : public Sleeper {
public:
    // The executor must outlive every sleep started here.
    explicit ContinuousSleeper(Executor& executor) : executor_(executor) {}

    void sleep(Duration duration, std::stop_token stop, Completion done) override;

private:
    Executor& executor_;
};

} // namespace pellmark
