// An immutable value rebuilt when the files it was made from change: the
// package index and the trust anchors. Readers get a shared snapshot and a
// generation number that grows with each rebuild. The files are looked at
// no more often than the interval allows (clock injected), and a rebuild
// runs outside the lock: other threads keep the previous snapshot until the
// new one is ready, and only the very first build makes them wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/security/PathStamp.hpp"

namespace pellmark {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

template <typename T>
class RefreshingSnapshot {
public:
    struct Snapshot {
        std::shared_ptr<const T> value;
        std::uint64_t generation = 0;
    };

    RefreshingSnapshot(std::function<T()> build, std::function<PathStamp()> stamp,
                       std::chrono::steady_clock::duration interval, SteadyClock clock)
        : build_(std::move(build)), stamp_(std::move(stamp)), interval_(interval), clock_(std::move(clock)) {}

    Snapshot current() {
        std::unique_lock lock(mutex_);
        const auto now = clock_();
        if (value_ && (now < nextCheck_ || building_)) return {value_, generation_};
        cv_.wait(lock, [this] { return !building_; }); // only without a value yet
        if (value_ && now < nextCheck_) return {value_, generation_};
        nextCheck_ = now + interval_;
        // Stamp before building: a change made while building shows up as a
        // difference at the next check and is not lost.
        PathStamp stamp = stamp_();
        if (value_ && stamp == builtFrom_) return {value_, generation_};

        building_ = true;
        lock.unlock();
        std::shared_ptr<const T> fresh;
        try {
            fresh = std::make_shared<const T>(build_());
        } catch (...) {
            lock.lock();
            building_ = false;
            cv_.notify_all();
            throw;
        }
        lock.lock();
        value_ = std::move(fresh);
        builtFrom_ = std::move(stamp);
        ++generation_;
        building_ = false;
        cv_.notify_all();
        return {value_, generation_};
    }

private:
    const std::function<T()> build_;
    const std::function<PathStamp()> stamp_;
    const std::chrono::steady_clock::duration interval_;
    const SteadyClock clock_;

    std::mutex mutex_;
    std::condition_variable cv_;
    // Guarded by mutex_:
    std::shared_ptr<const T> value_;
    PathStamp builtFrom_;
    std::uint64_t generation_ = 0;
    std::chrono::steady_clock::time_point nextCheck_{};
    bool building_ = false;
};

} // namespace pellmark
