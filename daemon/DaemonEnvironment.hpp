// What the daemon's program entry gives the start-up: the platform objects
// it built and the few facts of the process. The daemon's libraries take
// only these interfaces; tests give their own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/concurrency/Sleeper.hpp"
#include "platform/bundle/BundleOpener.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/notify/NotificationCenter.hpp"
#include "platform/security/CodeSigning.hpp"

namespace pellmark {

struct DaemonEnvironment {
    // Serves the sockets, the timers and every queue of the daemon, on
    // threads of its own.
    EventLoop* loop = nullptr;
    // Runs the application's requests; `loop` when none is given.
    EventLoop* requestLoop = nullptr;
    NotificationCenter* notifications = nullptr;
    std::shared_ptr<CodeSigning> codeSigning;
    std::shared_ptr<const BundleOpener> bundles;
    // Every periodic loop sleeps on it (the continuous clock in the daemon).
    std::shared_ptr<Sleeper> sleeper;
    std::string databasePath;
    // The authorities webhook endpoints are checked against, as a PEM file;
    // the system's when absent. Tests name their own throwaway authority;
    // verification itself is never turned off.
    std::optional<std::string> webhookCertificateAuthorityFile;
    // The group of the desktop application's users: it owns the
    // application's socket, and only its members (and root) may connect.
    std::optional<gid_t> applicationGroup;
    // Tells the service manager the daemon serves (systemd's readiness).
    std::function<void()> announceReady;
    // Ends the process with the status; does not return.
    std::function<void(int)> exitProcess;
};

} // namespace pellmark
