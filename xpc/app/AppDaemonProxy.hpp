// What the connection sends a request through when no socket is used: an
// injected stand-in for the daemon, answering each selector of
// AppDaemonProtocol with the reply's argument list (see the reply forms
// there). The reply may come from any thread, at most once.
#pragma once

#include <functional>
#include <string_view>

#include "platform/ipc/IpcArgument.hpp"

namespace pellmark {

class AppDaemonProxy {
public:
    using Reply = std::function<void(IpcArguments)>;
    virtual ~AppDaemonProxy() = default;
    virtual void call(std::string_view selector, IpcArguments arguments, Reply reply) = 0;
};

} // namespace pellmark
