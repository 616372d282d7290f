/*
 * Runs the sleep-then-flush cycle as a chain of steps on the executor. Each step starts an
 * asynchronous call, and that call's completion posts the next step back onto the executor. The
 * loop object is owned only by the closures of its pending work, so it stays alive while a step is
 * pending and is freed once the chain ends.
 */
#include "foundation/concurrency/PeriodicFlushLoop.hpp"

#include <algorithm>

#include "foundation/concurrency/CancellationError.hpp"

namespace pellmark {

namespace {

class FlushLoop : public std::enable_shared_from_this<FlushLoop> {
public:
    FlushLoop(Executor& executor, std::chrono::nanoseconds interval, SleepFunction sleep, FlushFunction flush,
              std::stop_token stop)
        : executor_(executor), interval_(interval), sleep_(std::move(sleep)), flush_(std::move(flush)),
          stop_(std::move(stop)) {}

    void start() {
        executor_.post([self = shared_from_this()] { self->sleepStep(); });
    }

private:
    // Calls an asynchronous function and brings its outcome back onto the
    // executor, whichever thread it completes on; a function that throws
    // instead of completing counts as failed.
    template <class Call, class Next>
    void await(Call call, Next next) {
        // The completion captures the loop, which keeps it alive until the outcome arrives, and
        // hops back to the executor before calling the next step through the member pointer.
        auto resume = [self = shared_from_this(), next](std::exception_ptr error) {
            self->executor_.post([self, next, error] { (self.get()->*next)(error); });
        };
        try {
            call(resume);
        } catch (...) {
            resume(std::current_exception());
        }
    }

    void sleepStep() {
        if (stop_.stop_requested()) return;
        await([this](AsyncCompletion done) { sleep_(interval_, stop_, std::move(done)); }, &FlushLoop::afterSleep);
    }

    void afterSleep(std::exception_ptr error) {
        if (isCancellation(error)) return;
        if (error) {
            // Back off instead of calling a failing sleep again at once.
            retryDelay_ = retryDelay_ == std::chrono::nanoseconds::zero()
                              ? std::max(interval_, std::chrono::nanoseconds(1))
                              : std::min(retryDelay_ * 2, std::max(interval_, maxSleepRetryDelay));
            executor_.postAfter(retryDelay_, [self = shared_from_this()] { self->sleepStep(); });
            return;
        }
        // A good sleep resets the backoff, so the next failure starts again from one interval.
        retryDelay_ = std::chrono::nanoseconds::zero();
        // A stop that arrived during the sleep without a CancellationError still prevents the
        // flush.
        if (stop_.stop_requested()) return;
        await([this](AsyncCompletion done) { flush_(stop_, std::move(done)); }, &FlushLoop::afterFlush);
    }

    void afterFlush(std::exception_ptr error) {
        // Any other flush error is dropped, and the next interval is measured from here, the end
        // of the flush.
        if (isCancellation(error)) return;
        sleepStep();
    }

    Executor& executor_;
    const std::chrono::nanoseconds interval_;
    SleepFunction sleep_;
    FlushFunction flush_;
    std::stop_token stop_;
    // Touched only by the loop's steps, which run one at a time on the executor.
    std::chrono::nanoseconds retryDelay_{0};
};

} // namespace

std::stop_source periodicFlushLoop(Executor& executor, std::chrono::nanoseconds interval, SleepFunction sleep,
                                   FlushFunction flush) {
    std::stop_source source;
    // The loop keeps itself alive through its posted work; the caller holds only the stop source.
    std::make_shared<FlushLoop>(executor, interval, std::move(sleep), std::move(flush), source.get_token())->start();
    return source;
}

SleepFunction sleepFunction(std::shared_ptr<Sleeper> sleeper) {
    // The closure shares ownership of the sleeper, so the sleeper lives as long as the function
    // does.
    return [sleeper = std::move(sleeper)](std::chrono::nanoseconds duration, std::stop_token stop,
                                          AsyncCompletion done) {
        sleeper->sleep(duration, std::move(stop), std::move(done));
    };
}

std::stop_source periodicFlushLoop(Executor& executor, std::chrono::nanoseconds interval,
                                   std::shared_ptr<Sleeper> sleeper, FlushFunction flush) {
    return periodicFlushLoop(executor, interval, sleepFunction(std::move(sleeper)), std::move(flush));
}

} // namespace pellmark
