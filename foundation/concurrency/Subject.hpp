// Publish and subscribe without Qt: a Subject sends each value to every
// subscriber alive at that moment, on the sending thread, in the order they
// subscribed. A Subscription ends its subscriber when it is cancelled or
// destroyed; the application bridges values to Qt signals on its main
// thread. Safe from any thread; no lock is held while a subscriber runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pellmark {

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }

private:
    std::function<void()> cancel_;
};

// What a subscriber sees of a subject: it can listen, not send.
template <class T>
class Publisher {
public:
    using Receiver = std::function<void(const T&)>;
    virtual ~Publisher() = default;
    virtual Subscription subscribe(Receiver receiver) = 0;
};

template <class T>
class Subject final : public Publisher<T> {
public:
    using Receiver = typename Publisher<T>::Receiver;

    Subscription subscribe(Receiver receiver) override {
        std::lock_guard lock(state_->mutex);
        const std::uint64_t key = state_->nextKey++;
        state_->receivers.emplace(key, std::make_shared<Receiver>(std::move(receiver)));
        return Subscription([weak = std::weak_ptr<State>(state_), key] {
            if (const auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->receivers.erase(key);
            }
        });
    }

    void send(const T& value) {
        std::vector<std::shared_ptr<Receiver>> snapshot;
        {
            std::lock_guard lock(state_->mutex);
            for (const auto& [key, receiver] : state_->receivers) snapshot.push_back(receiver);
        }
        for (const auto& receiver : snapshot) (*receiver)(value);
    }

private:
    struct State {
        std::mutex mutex;
        std::uint64_t nextKey = 0;                                  // guarded by mutex
        std::map<std::uint64_t, std::shared_ptr<Receiver>> receivers; // guarded by mutex
    };
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace pellmark
