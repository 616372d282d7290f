// Makes the request handler of each application connection, all sharing
// the daemon's stores, streams and closures; only the home directory of
// the connecting user differs.
#pragma once

#include "daemon/AppConnectionHandler.hpp"
#include "daemon/AppDaemonHandler.hpp"

namespace pellmark {

class AppDaemonHandlerFactory final : public AppConnectionHandlerFactory {
public:
    explicit AppDaemonHandlerFactory(AppDaemonHandler::Dependencies dependencies)
        : dependencies_(std::move(dependencies)) {}

    const IpcInterface& exportedInterface() const override;
    const IpcInterface& remoteInterface() const override;
    std::shared_ptr<AppConnectionHandler> makeHandler(std::string clientHomeDirectory) override;

private:
    const AppDaemonHandler::Dependencies dependencies_;
};

} // namespace pellmark
