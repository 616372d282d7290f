// One fanotify permission event: the descriptor the kernel opened on the
// file, and the group to answer through. The descriptor is closed as soon as
// the answer is written, so a retained message holds no descriptor.
#pragma once

#include <memory>

#include "platform/es/ESClientCore.hpp"
#include "platform/es/ESKernelTicket.hpp"
#include "platform/es/FanotifyGroup.hpp"

namespace pellmark {

class FanotifyTicket final : public ESKernelTicket {
public:
    FanotifyTicket(std::shared_ptr<FanotifyGroup> group, int eventFd, std::weak_ptr<ESClientCore> core);
    ~FanotifyTicket() override;
    FanotifyTicket(const FanotifyTicket&) = delete;
    FanotifyTicket& operator=(const FanotifyTicket&) = delete;

    void send(const ESAnswer& answer, ESAnswerSource source) override;

private:
    std::shared_ptr<FanotifyGroup> group_;
    int eventFd_;
    std::weak_ptr<ESClientCore> core_;
};

} // namespace pellmark
