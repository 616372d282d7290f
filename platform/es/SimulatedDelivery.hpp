// What became of one message the simulator delivered: the answers the
// "kernel" received (exactly one for an authorisation, none for a
// notification), whether the handler saw it, and its retains.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/es/ESAnswer.hpp"
#include "platform/es/ESKernelTicket.hpp"
#include "platform/es/ESMessage.hpp"

namespace pellmark {

struct SimulatedAnswer {
    ESAnswer answer;
    ESAnswerSource source = ESAnswerSource::handler;

    bool operator==(const SimulatedAnswer&) const = default;
};

class SimulatedDelivery {
public:
    explicit SimulatedDelivery(std::shared_ptr<const ESMessage> message);

    // Waits until the handler has returned, or the message was settled
    // without reaching it. False only if that takes longer than a generous
    // safety limit (a hung handler), so a broken test fails instead of hanging.
    bool waitUntilSettled() const;
    // Waits until an answer arrived, with the same safety limit.
    bool waitUntilAnswered() const;
    bool reachedHandler() const;

    std::vector<SimulatedAnswer> answers() const;
    // The first answer, if any.
    std::optional<SimulatedAnswer> answer() const;
    int retainCount() const { return messageRetainCount(*message_); }
    // The message as delivered: answering, retaining or releasing it here
    // acts on the delivered event.
    const ESMessage& message() const { return *message_; }

    void recordAnswer(const ESAnswer& answer, ESAnswerSource source);
    void settle(bool delivered);

private:
    const std::shared_ptr<const ESMessage> message_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SimulatedAnswer> answers_; // guarded by mutex_
    bool settled_ = false;                 // guarded by mutex_
    bool delivered_ = false;               // guarded by mutex_
};

// Carries the answer of a simulated event back into its delivery record.
class SimulatedTicket final : public ESKernelTicket {
public:
    explicit SimulatedTicket(std::weak_ptr<SimulatedDelivery> delivery) : delivery_(std::move(delivery)) {}
    void send(const ESAnswer& answer, ESAnswerSource source) override;

private:
    std::weak_ptr<SimulatedDelivery> delivery_;
};

} // namespace pellmark
