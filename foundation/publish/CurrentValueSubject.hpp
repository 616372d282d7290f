// Holds one value and publishes every new one; a new subscriber is handed
// the value held at once, so it never has to ask separately.
#pragma once

#include "foundation/publish/SubscriberList.hpp"

namespace pellmark {

template <class T>
class CurrentValueSubject {
public:
    explicit CurrentValueSubject(T initial) : value_(std::move(initial)) {}

    const T& value() const { return value_; }

    // Stores the value before telling anyone, so a handler that reads
    // value() sees the one it is handed.
    void send(T value) {
        value_ = std::move(value);
        subscribers_.deliver(value_);
    }

    Subscription subscribe(typename SubscriberList<T>::Handler handler) {
        handler(value_);
        return subscribers_.add(std::move(handler));
    }

private:
    T value_;
    SubscriberList<T> subscribers_;
};

} // namespace pellmark
