// One fanotify permission event: the descriptor the kernel opened on the
// file, and the group to answer through. The descriptor is closed as soon as
// the answer is written, so a retained message holds no descriptor. A
// handler's answer that lets the file go unasked marks it first, through
// the ignore marks and under the generation read when the event arrived.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/es/ESClientCore.hpp"
#include "platform/es/ESKernelTicket.hpp"
#include "platform/es/FanotifyGroup.hpp"
#include "platform/es/FanotifyIgnoreMarks.hpp"

namespace pellmark {

class FanotifyTicket final : public ESKernelTicket {
public:
    FanotifyTicket(std::shared_ptr<FanotifyGroup> group, int eventFd, std::weak_ptr<ESClientCore> core,
                   std::shared_ptr<FanotifyIgnoreMarks> marks = nullptr, std::uint64_t markGeneration = 0);
    ~FanotifyTicket() override;
    FanotifyTicket(const FanotifyTicket&) = delete;
    FanotifyTicket& operator=(const FanotifyTicket&) = delete;

    void send(const ESAnswer& answer, ESAnswerSource source) override;

private:
    std::shared_ptr<FanotifyGroup> group_;
    int eventFd_;
    std::weak_ptr<ESClientCore> core_;
    std::shared_ptr<FanotifyIgnoreMarks> marks_;
    std::uint64_t markGeneration_;
};

} // namespace pellmark
