// An executor driven by hand, with virtual time, for deterministic tests of
// asynchronous code: nothing runs until the test calls runUntilIdle() or
// advance(), and delays only pass when the test moves the clock. Work may be
// posted from any thread; it runs on the thread that drives the executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "foundation/concurrency/ContinuousClock.hpp"
#include "foundation/concurrency/Executor.hpp"

namespace pellmark {

class ManualExecutor final : public Executor {
public:
    using TimePoint = ContinuousClock::time_point;

    // A guard against code that keeps posting itself: a run that executes
    // more items than this throws std::runtime_error.
    static constexpr std::size_t defaultWorkLimit = 100000;

    void post(Work work) override;
    void postAfter(Duration delay, Work work) override;

    // Virtual time; it starts at the clock's epoch.
    TimePoint now() const;

    // Runs ready work, including work posted meanwhile, until none is left;
    // virtual time stands still. Returns the number of items run.
    std::size_t runUntilIdle(std::size_t limit = defaultWorkLimit);
    // Moves virtual time forward, running ready work and, in order of due
    // time, every delayed item that falls due on the way. Returns the number
    // of items run.
    std::size_t advance(Duration duration, std::size_t limit = defaultWorkLimit);

    std::size_t readyCount() const;
    std::size_t delayedCount() const;

private:
    bool runOne(std::size_t& count, std::size_t limit);

    mutable std::mutex mutex_;
    TimePoint now_;                                          // guarded by mutex_
    std::deque<Work> ready_;                                 // guarded by mutex_
    std::map<std::pair<TimePoint, std::uint64_t>, Work> delayed_; // guarded by mutex_
    std::uint64_t nextSequence_ = 0;                         // guarded by mutex_
};

} // namespace pellmark
