#include "foundation/concurrency/ContinuousSleeper.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "foundation/concurrency/CancellationError.hpp"

namespace pellmark {

namespace {

// One sleep. Whichever of the timer and the stop request comes first claims
// the completion; the other finds it taken.
struct PendingSleep {
    Sleeper::Completion done;
    std::atomic<bool> finished{false};
    std::optional<std::stop_callback<std::function<void()>>> onStop;

    bool claim() { return !finished.exchange(true); }
};

} // namespace

void ContinuousSleeper::sleep(Duration duration, std::stop_token stop, Completion done) {
    if (stop.stop_requested()) {
        executor_.post([done = std::move(done)] { done(std::make_exception_ptr(CancellationError())); });
        return;
    }

    auto pending = std::make_shared<PendingSleep>();
    pending->done = std::move(done);
    Executor* executor = &executor_;
    // The stop callback holds the sleep weakly: it must not keep it alive
    // past the timer, which owns it.
    std::weak_ptr<PendingSleep> weak = pending;
    pending->onStop.emplace(stop, std::function<void()>([weak, executor] {
                                auto sleep = weak.lock();
                                if (!sleep || !sleep->claim()) return;
                                // Only the claimer touches the completion; moving it out
                                // releases what it holds without waiting for the timer.
                                executor->post([done = std::move(sleep->done)] {
                                    done(std::make_exception_ptr(CancellationError()));
                                });
                            }));

    executor_.postAfter(duration, [pending] {
        if (pending->claim()) std::exchange(pending->done, nullptr)(nullptr);
    });
}

} // namespace pellmark
