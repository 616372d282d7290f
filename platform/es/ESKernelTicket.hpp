// The backend's handle on one kernel event: how its answer reaches the
// process waiting in the kernel. Used once, by whoever answers first.
#pragma once

#include "platform/es/ESAnswer.hpp"

namespace pellmark {

class ESKernelTicket {
public:
    virtual ~ESKernelTicket() = default;
    virtual void send(const ESAnswer& answer, ESAnswerSource source) = 0;
};

} // namespace pellmark
