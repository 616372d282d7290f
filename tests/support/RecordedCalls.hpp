// What a test double was told, one line per call, in order, recorded from
// whichever thread the code under test calls it on.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace pellmark::testing {

class RecordedCalls {
public:
    void note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_; // guarded by mutex_
};

} // namespace pellmark::testing
