// Handlers given to a listener or a connection are the callers' code: one
// that throws, whatever it throws, is logged as a fault, and the next
// message is still served.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/ipc/IpcListener.hpp"
#include "platform/ipc/IpcTestSupport.hpp"
#include "platform/log/LogCapture.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

using Raise = std::function<void()>;

// Echoes its argument; first runs `raise`, when given, on the first message.
class EchoService final : public ExportedObject {
public:
    explicit EchoService(Raise raise) : raise_(std::move(raise)) {}
    void receive(IpcMessage message) override {
        if (auto raise = std::exchange(raise_, nullptr)) raise();
        message.reply->send({std::move(message.arguments[0])});
    }

private:
    Raise raise_;
};

struct Failure {
    const char* name;
    Raise raise;
    std::string description; // as the fault line gives it
};

const Failure failures[] = {
    {"a standard exception", [] { throw std::runtime_error("out of descriptors"); }, "out of descriptors"},
    {"something else", [] { throw 7; }, "an exception of a type not derived from std::exception"},
};

enum class Site { acceptHandler, exportedObject, replyHandler };

const struct SiteCase {
    const char* name;
    Site site;
    std::string work; // what the fault line calls the handler
} sites[] = {
    {"the accept handler", Site::acceptHandler, "The accept handler"},
    {"the exported object", Site::exportedObject, "The handler of echo:"},
    {"a reply handler", Site::replyHandler, "The reply handler"},
};

class ThrowingHandlerTest : public ::testing::Test, public IpcFixture {
protected:
    TemporaryDirectory directory;
};

TEST_F(ThrowingHandlerTest, IsLoggedAsAFaultAndTheNextMessageIsServed) {
    int serviceNumber = 0;
    for (const auto& site : sites) {
        for (const auto& failure : failures) {
            SCOPED_TRACE(std::string(site.name) + ", " + failure.name);
            log::LogCapture capture(log::LogLevel::fault); // faults only
            const std::string socketPath = directory.file("service-" + std::to_string(++serviceNumber) + ".sock");
            auto service = std::make_shared<EchoService>(site.site == Site::exportedObject ? failure.raise : nullptr);
            bool acceptFails = site.site == Site::acceptHandler;
            auto listener = IpcListener::service(loop, socketPath, {0600, std::nullopt});
            listener->setAcceptHandler([&, service](const std::shared_ptr<IpcConnection>& connection) {
                if (std::exchange(acceptFails, false)) failure.raise();
                connection->setExportedInterface(serviceInterface());
                connection->setExportedObject(service);
                return true;
            });
            listener->resume();

            auto events = std::make_shared<ConnectionEvents>();
            auto connection = serviceClient(socketPath, events);
            int firstEnded = 0;
            connection->remoteProxy([&](const IpcError&) { ++firstEnded; })
                .call("echo:", {IpcArgument::absent()}, [&](IpcArguments) {
                    ++firstEnded;
                    if (site.site == Site::replyHandler) failure.raise();
                });
            ASSERT_TRUE(runUntil([&] { return firstEnded == 1; }));

            // A connection the accept handler failed on is gone; the next
            // one must be served all the same.
            if (site.site == Site::acceptHandler) connection = serviceClient(socketPath, events);
            auto next = call(connection, "echo:", {IpcArgument::absent()});
            ASSERT_TRUE(runUntil([&] { return next->ended(); }));
            EXPECT_EQ(next->replies, 1) << next->errorText;
            EXPECT_EQ(capture.messages("ipc"), (std::vector<std::string>{site.work + " threw: " + failure.description}));
            connection->invalidate();
            listener->invalidate();
            drain();
        }
    }
}

} // namespace
