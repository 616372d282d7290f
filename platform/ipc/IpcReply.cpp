/*
 * Makes sure each request that expects a reply is answered exactly once: by the handler's send(),
 * or, if the state is destroyed unanswered, by an error reply.
 */
#include "platform/ipc/ExportedObject.hpp"

#include "platform/ipc/IpcConnectionImpl.hpp"
#include "platform/ipc/IpcLog.hpp"

namespace pellmark {

IpcReply::State::~State() {
    // If the handler never replied, an error reply is still sent so the caller is not left
    // waiting.
    if (answered.load()) return;
    if (auto owner = connection.lock()) {
        owner->sendReply(requestId, selector, nullptr, "The peer did not reply to " + selector);
    }
}

void IpcReply::send(IpcArguments arguments) const {
    if (!state_) return;
    // exchange() lets exactly one sender win, even from different threads.
    if (state_->answered.exchange(true)) {
        ipcLog().error("A second reply to {} was ignored", state_->selector);
        return;
    }
    auto owner = state_->connection.lock();
    // If the connection is gone there is no one to reply to, and the reply is discarded.
    if (!owner) return;
    const std::string mismatch = argumentMismatch(arguments, state_->replyDescriptions);
    if (!mismatch.empty()) {
        ipcLog().error("The reply to {} does not fit the interface: {}", state_->selector, mismatch);
        // A reply that breaks the interface is never sent; the caller gets an error instead.
        owner->sendReply(state_->requestId, state_->selector, nullptr,
                         "The reply to " + state_->selector + " does not fit the interface");
        return;
    }
    owner->sendReply(state_->requestId, state_->selector, &arguments, {});
}

} // namespace pellmark
