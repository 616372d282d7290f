// A stand-in for the extension that only sends activity, for the daemon's
// end-to-end tests of what an answered batch promises and of what reaches
// the application's streams: connects to the daemon's extension service at
// SOCKET as the extension does and sends batches of EVENTS events, at most
// four unanswered at a time, until one fails (the daemon went away) or
// COUNT were sent. The events of batch N have the targets
// "PREFIX/batch-N/event-M"; with the optional last argument
// "suspend-denied" they are refused suspensions by the program
// "PREFIX/suspender", which the daemon records as alerts (one alert group
// per prefix), instead of allowed opens. It prints one line per batch,
// in the order the answers come:
//   batch N yes|no|error
// then "end" once every batch sent has its answer, and runs until killed.
// Signed as the extension by the build.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coding/BinaryPlist.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "xpc/ExtensionDaemonProtocol.hpp"
#include "xpc/XPCProxyAdapter.hpp"
#include "xpc_link/LinkTestData.hpp"

using namespace pellmark;

namespace {

constexpr int window = 4;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Everything runs on the loop's one thread: no lock needed.
class Sender : public std::enable_shared_from_this<Sender> {
public:
    Sender(std::shared_ptr<IpcConnection> daemon, std::string prefix, int events, int count, ESEventType type)
        : daemon_(std::move(daemon)), prefix_(std::move(prefix)), events_(events), count_(count), type_(type) {}

    void start() {
        for (int i = 0; i < window; ++i) sendNext();
    }

private:
    void sendNext() {
        if (failed_ || sent_ == count_) return;
        const int batch = sent_++;
        ++inFlight_;
        std::vector<ActivityEvent> events;
        for (int i = 0; i < events_; ++i) {
            ActivityEvent event = testing::makeActivityEvent(static_cast<std::size_t>(i));
            event.type = type_;
            if (type_ == ESEventType::authSuspendDenied) event.processPath = prefix_ + "/suspender";
            event.targetPath = prefix_ + "/batch-" + std::to_string(batch) + "/event-" + std::to_string(i);
            // Recent, so the daemon's retention has no reason to take it.
            event.timestamp = Date::now();
            events.push_back(std::move(event));
        }
        auto self = shared_from_this();
        XPCProxyAdapter(daemon_->remoteProxy([self, batch](const IpcError&) { self->answered(batch, "error"); }))
            .recordActivityBatch(bplist::encode(events),
                                 [self, batch](bool stored) { self->answered(batch, stored ? "yes" : "no"); });
    }

    void answered(int batch, const std::string& answer) {
        say("batch " + std::to_string(batch) + " " + answer);
        --inFlight_;
        if (answer == "error") failed_ = true;
        sendNext();
        if (inFlight_ == 0 && (failed_ || sent_ == count_) && !ended_) {
            ended_ = true;
            say("end");
        }
    }

    const std::shared_ptr<IpcConnection> daemon_;
    const std::string prefix_;
    const int events_;
    const int count_;
    const ESEventType type_;
    int sent_ = 0;
    int inFlight_ = 0;
    bool failed_ = false;
    bool ended_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const bool suspensions = argc == 6 && std::string(argv[5]) == "suspend-denied";
    if (argc != 5 && !suspensions) {
        std::fprintf(stderr, "usage: extension_batch_peer SOCKET PREFIX EVENTS COUNT [suspend-denied]\n");
        return 2;
    }
    EventLoop io;
    auto daemon = IpcConnection::toService(io, argv[1]);
    daemon->setRemoteInterface(ExtensionDaemonProtocol::interface());
    daemon->resume();
    auto sender = std::make_shared<Sender>(daemon, argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                                           suspensions ? ESEventType::authSuspendDenied : ESEventType::authOpen);
    sender->start();
    io.run();
    return 0;
}
