// What a subscriber sees of a subject: it can listen, not send.
#pragma once

#include <functional>

#include "foundation/publish/Subscription.hpp"

namespace pellmark {

template <class T>
class Publisher {
public:
    using Receiver = std::function<void(const T&)>;
    virtual ~Publisher() = default;
    virtual Subscription subscribe(Receiver receiver) = 0;
};

} // namespace pellmark
