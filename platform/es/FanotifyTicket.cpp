#include "platform/es/FanotifyTicket.hpp"

#include <unistd.h>

namespace pellmark {

FanotifyTicket::FanotifyTicket(std::shared_ptr<FanotifyGroup> group, int eventFd, std::weak_ptr<ESClientCore> core)
    : group_(std::move(group)), eventFd_(eventFd), core_(std::move(core)) {}

FanotifyTicket::~FanotifyTicket() {
    if (eventFd_ >= 0) {
        ::close(eventFd_);
    }
}

void FanotifyTicket::send(const ESAnswer& answer, ESAnswerSource) {
    // The kernel does not say which access the opener asked for, so the
    // answer must grant every access an open may ask (esOpenPermitted).
    if (!group_->respond(eventFd_, answer.permits(0))) {
        if (auto core = core_.lock()) {
            core->countAnswerFailure();
        }
    }
    ::close(eventFd_);
    eventFd_ = -1;
}

} // namespace pellmark
