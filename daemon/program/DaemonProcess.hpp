// The daemon as a process, and the one place its platform objects are
// built: the event loops and their threads, the signature layer, the bundle
// reader, the notification service and the signal watches. It hands them
// to DaemonStartup, which builds the services, and runs the shutdown when
// SIGTERM or SIGINT arrives.
//
// Threads: the main thread serves the main loop, where the signal handlers
// and the shutdown run; the daemon loop's own threads serve the sockets,
// the timers and every queue of the start-up's services.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "daemon/DaemonQueues.hpp"
#include "daemon/DaemonSlots.hpp"
#include "daemon/DaemonStartup.hpp"
#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "platform/bundle/RealBundleOpener.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/dispatch/SignalWatch.hpp"
#include "platform/notify/RealNotificationCenter.hpp"
#include "platform/security/RealCodeSigning.hpp"

namespace pellmark {

class DaemonProcess {
public:
    DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // Starts the daemon and serves the main loop until the process exits;
    // does not return.
    [[noreturn]] void run();

private:
    void handleTerminationSignal(std::string_view message);
    [[noreturn]] static void exitProcess(int code);

    EventLoop mainLoop_;
    EventLoop loop_;
    // One thread for the webhook transfers alone.
    EventLoop webhookLoop_;
    // The application's requests, whose database reads and signature checks
    // block a thread while they run.
    EventLoop requestLoop_;
    DaemonQueues queues_{loop_, webhookLoop_};
    const std::unique_ptr<Executor> timers_ = loop_.makeQueue();
    std::shared_ptr<RealCodeSigning> codeSigning_;
    std::unique_ptr<RealNotificationCenter> notifications_;
    DaemonSlots slots_;
    std::optional<DaemonStartup> startup_;
    SignalWatch sigterm_;
    SignalWatch sigint_;
};

} // namespace pellmark
