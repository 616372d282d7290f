// An observable field: assigning stores the value and then tells every
// subscriber, also when it equals the previous one; a new subscriber is
// handed the current value at once. Used on one executor.
#pragma once

#include <utility>

#include "foundation/concurrency/Subject.hpp"

namespace pellmark {

template <class T>
class CurrentValueSubject final : public Publisher<T> {
public:
    using Receiver = typename Publisher<T>::Receiver;

    explicit CurrentValueSubject(T initial) : value_(std::move(initial)) {}

    const T& value() const { return value_; }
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
