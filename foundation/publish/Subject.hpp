// Publish and subscribe without Qt: a Subject sends each value to every
// subscriber alive at that moment, on the sending thread, in the order they
// subscribed, and keeps no value (a late subscriber never sees earlier
// ones). A receiver may subscribe or cancel (itself or another) while it is
// called: one cancelled during a delivery is not called after its
// cancellation, one added during it waits for the next value. Safe from any
// thread; no lock is held while a receiver runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/publish/Publisher.hpp"

namespace pellmark {

template <class T>
class Subject final : public Publisher<T> {
public:
    using Receiver = typename Publisher<T>::Receiver;

    Subscription subscribe(Receiver receiver) override {
        auto entry = std::make_shared<Entry>(std::move(receiver));
        std::lock_guard lock(state_->mutex);
        const std::uint64_t key = state_->nextKey++;
        state_->entries.emplace(key, std::move(entry));
        return Subscription([weak = std::weak_ptr<State>(state_), key] {
            if (const auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                const auto found = state->entries.find(key);
                if (found == state->entries.end()) return;
                found->second->live.store(false, std::memory_order_release);
                state->entries.erase(found);
            }
        });
    }

    void send(const T& value) const {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(state_->mutex);
            snapshot.reserve(state_->entries.size());
            for (const auto& [key, entry] : state_->entries) snapshot.push_back(entry);
        }
        for (const auto& entry : snapshot) {
            if (entry->live.load(std::memory_order_acquire)) entry->receiver(value);
        }
    }

private:
    struct Entry {
        explicit Entry(Receiver r) : receiver(std::move(r)) {}
        Receiver receiver;
        std::atomic<bool> live{true};
    };
    struct State {
        std::mutex mutex;
        std::uint64_t nextKey = 0;                              // guarded by mutex
        std::map<std::uint64_t, std::shared_ptr<Entry>> entries; // guarded by mutex
    };
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace pellmark
