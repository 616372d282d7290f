// Publishes each value once to the handlers subscribed at that moment,
// without keeping it: a late subscriber never sees earlier values.
#pragma once

#include "foundation/publish/SubscriberList.hpp"

namespace pellmark {

template <class T>
class PassthroughSubject {
public:
    Subscription subscribe(typename SubscriberList<T>::Handler handler) {
        return subscribers_.add(std::move(handler));
    }
    void send(const T& value) const { subscribers_.deliver(value); }

private:
    SubscriberList<T> subscribers_;
};

} // namespace pellmark
