// Why a message did not get through. Every call with a reply ends either in
// its reply handler or, with one of these, in the proxy's error handler.
#pragma once

#include <stdexcept>
#include <string>

namespace pellmark {

class IpcError : public std::runtime_error {
public:
    enum class Code {
        interrupted,     // the peer went away while the call was outstanding
        invalidated,     // the connection cannot be made, was refused, or was ended
        timedOut,        // no reply within the call's time limit
        queueFull,       // the outgoing queue is at its bound; nothing was sent
        messageTooLarge, // the encoded message exceeds the frame limit
        invalidMessage,  // the message or its reply does not match the interface
        noReply,         // the peer received the call but answered none
    };

    IpcError(Code code, std::string description) : std::runtime_error(std::move(description)), code_(code) {}

    Code code() const { return code_; }

    static IpcError interrupted();
    static IpcError invalidated();

private:
    Code code_;
};

} // namespace pellmark
