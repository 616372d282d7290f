// The delegates of one stream, held weakly in the order they were added,
// each with a value of its own (an activity delegate's filter). Entries are
// compared by the identity of their object, also once it is gone, so a new
// object at a released one's address is never mistaken for it. A released
// delegate's entry stays until the next pruning (active(), remove()).
//
// Guarded by its own lock, so the connection's serial queue can register a
// subscriber's delegate in the same step as it sends the request; the
// delegates themselves are only called on the main executor, outside the
// lock.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pellmark {

template <class Delegate, class Extra>
class WeakDelegateList {
public:
    struct Active {
        std::shared_ptr<Delegate> delegate;
        Extra extra;
    };

    // False (and nothing changes) when the delegate is there already.
    // `total` receives the number of entries, released ones included.
    bool add(const std::shared_ptr<Delegate>& delegate, Extra extra, std::size_t& total) {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (sameObject(entry.delegate, delegate)) {
                total = entries_.size();
                return false;
            }
        }
        entries_.push_back(Entry{delegate, std::move(extra)});
        total = entries_.size();
        return true;
    }

    // Removes the delegate and every released entry; returns what remains.
    std::size_t remove(const std::shared_ptr<Delegate>& delegate) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const Entry& entry) {
            return entry.delegate.expired() || sameObject(entry.delegate, delegate);
        });
        return entries_.size();
    }

    // Prunes, then returns the live delegates in order, held strongly.
    std::vector<Active> active() {
        std::vector<Active> live;
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const Entry& entry) {
            auto strong = entry.delegate.lock();
            if (!strong) return true;
            live.push_back(Active{std::move(strong), entry.extra});
            return false;
        });
        return live;
    }

    bool contains(const std::shared_ptr<Delegate>& delegate) const {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (sameObject(entry.delegate, delegate)) return true;
        }
        return false;
    }

private:
    struct Entry {
        std::weak_ptr<Delegate> delegate;
        Extra extra;
    };

    static bool sameObject(const std::weak_ptr<Delegate>& entry, const std::shared_ptr<Delegate>& delegate) {
        return !entry.owner_before(delegate) && !delegate.owner_before(entry);
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_; // guarded by mutex_
};

} // namespace pellmark
