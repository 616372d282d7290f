// Holds one value and publishes every new one, also when it equals the
// previous one; a new subscriber is handed the value held at once, so it
// never has to ask separately. Used on one executor: the value itself is
// not guarded.
#pragma once

#include <utility>

#include "foundation/publish/Subject.hpp"

namespace pellmark {

template <class T>
class CurrentValueSubject final : public Publisher<T> {
public:
    using Receiver = typename Publisher<T>::Receiver;

    explicit CurrentValueSubject(T initial) : value_(std::move(initial)) {}

    const T& value() const { return value_; }

    // Stores the value before telling anyone, so a receiver that reads
    // value() sees the one it is handed.
    void send(T value) {
        value_ = std::move(value);
        subject_.send(value_);
    }

    Subscription subscribe(Receiver receiver) override {
        receiver(value_);
        return subject_.subscribe(std::move(receiver));
    }

private:
    T value_;
    Subject<T> subject_;
};

} // namespace pellmark
