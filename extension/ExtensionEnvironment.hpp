// What the extension needs from the process it runs in. The program entry
// gives it the fanotify backend and the real notification service; the
// tests give it the simulator, fakes and executors on virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/concurrency/Executor.hpp"
#include "extension/RefinedSignerTypeCache.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/es/EndpointSecurity.hpp"
#include "platform/ipc/PeerRequirement.hpp"
#include "platform/notify/NotificationCenter.hpp"
#include "xpc/ExtensionDaemonConnection.hpp"

namespace pellmark {

struct ExtensionEnvironment {
    EndpointSecurity* endpointSecurity = nullptr;
    NotificationCenter* notifications = nullptr;
    // Runs the connections to the daemon and the watches of notifications
    // and signals.
    EventLoop* ioLoop = nullptr;
    // Serial, on the I/O loop: where the notifications the extension
    // observes are delivered, to be handed on to the queues below.
    Executor* ioQueue = nullptr;
    // Serial. Start-up, the shutdown, the retries of the kernel client and
    // the notifications addressed to them.
    Executor* mainQueue = nullptr;
    // Registration with the daemon and its retries.
    Executor* globalQueue = nullptr;
    // The activity batcher's own work.
    Executor* batcherExecutor = nullptr;
    // Every connection to and from the daemon is pinned to this.
    std::shared_ptr<const PeerRequirement> daemonRequirement;
    ExtensionDaemonConnection::Options daemonConnectionOptions;
    // The signer class of the program at a path, for rules that tell the
    // classes of signed programs apart.
    RefinedSignerTypeCache::Classifier classifySignerType;
    // Ends the process; does not return.
    std::function<void(std::int32_t)> exitProcess;
};

} // namespace pellmark
