// What a connection delivers incoming messages to, one at a time on the
// connection's delivery queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ipc/IpcArgument.hpp"

namespace pellmark {

class IpcConnectionImpl;

// The answer to one call. Copies share one answer: the first send() goes
// out, later ones are ignored with a log line. When the last copy goes away
// unanswered the caller is told that no reply will come, so a call can never
// hang on a handler that forgot it. send() may be called from any thread.
class IpcReply {
public:
    void send(IpcArguments arguments) const;

private:
    friend class IpcConnectionImpl;
    struct State;
    explicit IpcReply(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

struct IpcMessage {
    std::string selector;
    IpcArguments arguments; // already checked against the selector's description
    std::optional<IpcReply> reply; // present exactly for selectors with a reply
};

class ExportedObject {
public:
    virtual ~ExportedObject() = default;
    // Exceptions are caught and logged; an unanswered call is answered with
    // "no reply".
    virtual void receive(IpcMessage message) = 0;
};

} // namespace pellmark
