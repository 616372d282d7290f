/*
 * Builds one AppDaemonHandler per connection from a copy of the shared dependencies, and names the
 * exported request protocol and the remote stream protocol.
 */
#include "daemon/AppDaemonHandlerFactory.hpp"

#include "xpc/AppStreamProtocol.hpp"

namespace pellmark {

const IpcInterface& AppDaemonHandlerFactory::exportedInterface() const { return AppDaemonProtocol::interface(); }

const IpcInterface& AppDaemonHandlerFactory::remoteInterface() const { return AppStreamProtocol::interface(); }

std::shared_ptr<AppConnectionHandler> AppDaemonHandlerFactory::makeHandler(std::string clientHomeDirectory) {
    return AppDaemonHandler::create(dependencies_, clientHomeDirectory);
}

} // namespace pellmark
