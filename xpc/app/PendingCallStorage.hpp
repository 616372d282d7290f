// The calls of one reply type that wait for their completion, keyed by a
// fresh call identifier. Up to five events race to complete a call (the
// reply, the transport's error, the time limit, a bulk failure at
// invalidation or reset, a failed lookup); each first removes the entry
// under the lock, so only the one that obtained it resumes the caller, and
// always after the lock is released. A result for an identifier no longer
// here is dropped without a word. Any thread may call any member.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/coding/UUID.hpp"
#include "foundation/concurrency/AsyncResult.hpp"

namespace pellmark {

template <class T>
class PendingCallStorage {
public:
    using Continuation = std::function<void(AsyncResult<T>)>;

    // Replaces an entry under the same identifier (identifiers are random,
    // so that never happens in practice).
    void registerCall(const UUID& id, Continuation continuation) {
        std::lock_guard lock(mutex_);
        calls_.insert_or_assign(id, std::move(continuation));
    }

    void resume(const UUID& id, AsyncResult<T> result) {
        Continuation continuation;
        {
            std::lock_guard lock(mutex_);
            const auto entry = calls_.find(id);
            if (entry == calls_.end()) return;
            continuation = std::move(entry->second);
            calls_.erase(entry);
        }
        continuation(std::move(result));
    }

    // Fails every waiting call with the error; returns how many.
    std::int64_t failAll(const std::exception_ptr& error) {
        std::vector<Continuation> failed;
        {
            std::lock_guard lock(mutex_);
            for (auto& [id, continuation] : calls_) failed.push_back(std::move(continuation));
            calls_.clear();
        }
        for (auto& continuation : failed) continuation(AsyncResult<T>::failure(error));
        return static_cast<std::int64_t>(failed.size());
    }

    std::size_t pendingCount() const {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<UUID, Continuation> calls_; // guarded by mutex_
};

} // namespace pellmark
