// The handlers of one subject, in subscription order. Delivery walks a copy
// of the list, so a handler may subscribe or cancel (itself or another)
// while it is called: a handler cancelled during a delivery is not called
// after its cancellation, one added during it waits for the next value.
// No lock: a subject and its subscribers live on one thread.
#pragma once

#include "foundation/publish/Subscription.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace pellmark {

template <class T>
class SubscriberList {
public:
    using Handler = std::function<void(const T&)>;

    Subscription add(Handler handler) {
        const auto id = nextId_++;
        (*entries_)[id] = std::make_shared<Handler>(std::move(handler));
        std::weak_ptr<Entries> weak = entries_;
        return Subscription([weak, id] {
            if (auto entries = weak.lock()) entries->erase(id);
        });
    }

    void deliver(const T& value) const {
        const Entries snapshot = *entries_;
        for (const auto& [id, handler] : snapshot) {
            if (entries_->count(id) != 0) (*handler)(value);
        }
    }

private:
    using Entries = std::map<std::uint64_t, std::shared_ptr<Handler>>;
    std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
    std::uint64_t nextId_ = 0;
};

} // namespace pellmark
