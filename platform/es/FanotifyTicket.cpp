#include "platform/es/FanotifyTicket.hpp"

#include <unistd.h>

namespace pellmark {

FanotifyTicket::FanotifyTicket(std::shared_ptr<FanotifyGroup> group, int eventFd, std::weak_ptr<ESClientCore> core,
                               std::shared_ptr<FanotifyIgnoreMarks> marks, std::uint64_t markGeneration)
    : group_(std::move(group)),
      eventFd_(eventFd),
      core_(std::move(core)),
      marks_(std::move(marks)),
      markGeneration_(markGeneration) {}

FanotifyTicket::~FanotifyTicket() {
    if (eventFd_ >= 0) {
        ::close(eventFd_);
    }
}

void FanotifyTicket::send(const ESAnswer& answer, ESAnswerSource source) {
    // Before the answer, so the opener never runs ahead of the mark; only
    // the handler's own answer vouches for every process.
    if (answer.ignoreFile && source == ESAnswerSource::handler && marks_ && answer.permits(0)) {
        marks_->place(eventFd_, markGeneration_);
    }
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
