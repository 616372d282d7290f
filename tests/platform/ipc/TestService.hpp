// The interfaces and the service object that the IPC tests run on both
// sides of real connections: in the test process and in ipc_test_peer.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/EventLoop.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "platform/ipc/IpcInterface.hpp"
#include "platform/ipc/PeerRequirement.hpp"

namespace pellmark::testing {

// echo:                (data?) -> (data?)
// record:index:        (data, int64), one-way: the service checks the order
// summaryWithReply:    () -> (int64 count, boolean inOrder, int64 bytes)
// sleepFor:            (int64 ms) -> (boolean); announces "sleeping" on stdout first
// registerEndpoint:    (endpoint) -> (text): connects back, calls greet:, replies with the answer
// forgetReply          () -> (): the handler drops its reply
const IpcInterface& serviceInterface();
// greet:               (text) -> (text)
const IpcInterface& callbackInterface();

class TestService final : public ExportedObject {
public:
    explicit TestService(EventLoop& loop) : loop_(loop) {}

    void receive(IpcMessage message) override;

    std::size_t delivered() const { return delivered_.load(); }

private:
    EventLoop& loop_;
    std::atomic<std::size_t> delivered_{0};
    // The delivery queue is serial, so these need no lock.
    std::int64_t count_ = 0;
    std::int64_t bytes_ = 0;
    bool inOrder_ = true;
    std::vector<std::shared_ptr<IpcConnection>> callbacks_;
};

// Answers greet: with "<text> back".
class TestCallback final : public ExportedObject {
public:
    void receive(IpcMessage message) override;
    std::vector<std::string> greetings() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> greetings_; // guarded by mutex_
};

// Allows a peer whose uid is in the set and whose executable is the given file.
class ExecutableRequirement final : public PeerRequirement {
public:
    ExecutableRequirement(std::string executable, std::set<uid_t> uids)
        : executable_(std::move(executable)), uids_(std::move(uids)) {}
    bool isSatisfiedBy(const PeerIdentity& peer, int pidfd) const override;
    std::string description() const override { return "executable " + executable_; }

private:
    std::string executable_;
    std::set<uid_t> uids_;
};

} // namespace pellmark::testing
