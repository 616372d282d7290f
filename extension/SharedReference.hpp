// A reference that one thread replaces while others read it. A reader gets
// its own strong reference and keeps working with that object even if the
// reference is replaced meanwhile; the replaced object is released outside
// the lock, so its destructor may take other locks or block.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace pellmark {

template <class T>
class SharedReference {
public:
    std::shared_ptr<T> load() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Returns the previous object so the caller decides when it goes.
    std::shared_ptr<T> exchange(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        std::swap(value_, value);
        return value;
    }

    void store(std::shared_ptr<T> value) { auto previous = exchange(std::move(value)); }
    void reset() { store(nullptr); }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_; // guarded by mutex_
};

} // namespace pellmark
