// Serves one of the link's interfaces on a connection: each incoming
// message, already checked against the interface, is handed to
// Protocol::deliver, which turns it into a call of the target (and the
// call's reply closure, if any, into the message's reply).
#pragma once

#include <memory>

#include "platform/ipc/ExportedObject.hpp"

namespace pellmark {

template <class Protocol>
class ExportedProtocolObject final : public ExportedObject {
public:
    explicit ExportedProtocolObject(std::shared_ptr<Protocol> target) : target_(std::move(target)) {}

    void receive(IpcMessage message) override { Protocol::deliver(*target_, std::move(message)); }

private:
    std::shared_ptr<Protocol> target_;
};

} // namespace pellmark
