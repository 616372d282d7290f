// The other process of the IPC tests.
//   ipc_test_peer serve SOCKET   serves TestService on SOCKET (mode 0666),
//                                prints "ready" once it listens, runs until killed
//   ipc_test_peer call SOCKET    calls summaryWithReply: once and prints
//                                "reply" or "error:<code>"
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dispatch/EventLoop.hpp"
#include "platform/ipc/IpcListener.hpp"
#include "platform/ipc/TestService.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// Each accepted connection gets its own TestService over the shared loop, and returning true from
// the handler accepts it; the options give the socket mode 0666, as the usage text states.
int serve(const char* socketPath) {
    EventLoop loop;
    auto listener = IpcListener::service(loop, socketPath, {0666, std::nullopt});
    listener->setAcceptHandler([&loop](const std::shared_ptr<IpcConnection>& connection) {
        connection->setExportedInterface(serviceInterface());
        connection->setExportedObject(std::make_shared<TestService>(loop));
        return true;
    });
    // "ready" is printed only after resume(), so a test reading it knows connections are taken;
    // the flush matters because stdout to a pipe is fully buffered and the line would otherwise
    // wait there while loop.run() never returns.
    listener->resume();
    std::printf("ready\n");
    std::fflush(stdout);
    loop.run();
    return 0;
}

// Exactly one of the two handlers is expected to set the outcome and stop the loop; until then
// loop.run() blocks, and the outcome is printed only afterwards.
int call(const char* socketPath) {
    EventLoop loop;
    auto connection = IpcConnection::toService(loop, socketPath);
    connection->setRemoteInterface(serviceInterface());
    connection->resume();
    std::string outcome = "none";
    connection
        ->remoteProxy([&](const IpcError& error) {
            // The error code is printed as its integer value, so the test compares numbers rather
            // than names.
            outcome = "error:" + std::to_string(static_cast<int>(error.code()));
            loop.stop();
        })
        .call("summaryWithReply:", {}, [&](IpcArguments) {
            outcome = "reply";
            loop.stop();
        });
    loop.run();
    std::printf("%s\n", outcome.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

// Any other argument count or verb exits with 2 after the usage line.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return serve(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "call") == 0) return call(argv[2]);
    std::fprintf(stderr, "usage: ipc_test_peer serve|call SOCKET\n");
    return 2;
}
