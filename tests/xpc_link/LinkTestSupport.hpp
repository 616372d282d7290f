// Fixtures of the link tests: an event loop on two threads (the delivery
// queues of the connections), a clock the test moves by hand, a place the
// test waits for what other threads record, the peer check the build's
// signed test programs satisfy, and the test daemon as a real process in a
// runtime directory of its own.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "foundation/concurrency/ContinuousClock.hpp"
#include "platform/ipc/PeerRequirement.hpp"
#include "platform/security/CodeSigning.hpp"
#include "support/AsyncTestSupport.hpp"
#include "support/ChildProcess.hpp"
#include "xpc/RuleSyncDelegate.hpp"

namespace pellmark::testing {

// Generous: sanitizer builds on a loaded machine are slow, and nothing here
// waits this long unless it failed.
inline constexpr auto waitLimit = std::chrono::seconds(60);

// The start time of a process (field 22 of /proc/PID/stat), read here
// independently of the code under test.
std::uint64_t startTimeOf(pid_t pid);

// State changed by other threads under one lock; the test waits until a
// condition over it holds.
class Waitable {
public:
    // Notifies under the lock: a waiter that then returns and destroys
    // this object cannot do so before the notifier is done with it.
    template <class Change>
    void change(Change&& change) {
        std::lock_guard lock(mutex_);
        change();
        condition_.notify_all();
    }
    template <class Condition>
    bool waitUntil(Condition&& condition, std::chrono::milliseconds limit = waitLimit) {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, limit, condition);
    }
    template <class Read>
    auto read(Read&& read) {
        std::lock_guard lock(mutex_);
        return read();
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
};

// The answers a completion received, in order. Completions share the
// record, so one that comes late never touches a destroyed object.
class Answers {
public:
    std::function<void(bool)> completion() const;
    // Waits for the n-th answer (counting from 1) and returns it.
    std::optional<bool> answer(std::size_t n) const;

private:
    struct Record {
        Waitable waitable;
        std::vector<bool> values; // guarded by waitable
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// Records every call of the rule-sync interface.
class RecordingRuleSyncDelegate final : public RuleSyncDelegate {
public:
    struct Chunk {
        Bytes bytes;
        std::int32_t index;
        std::int32_t total;
    };

    void didReceiveRulesChunk(Bytes chunk, std::int32_t index, std::int32_t total) override;
    void didCompleteSyncRules() override;
    void didRequestClearRulesAndDecisions() override;
    void didReceiveDefaultHandling(DefaultHandling defaultHandling, DefaultHandling signedDefaultHandling,
                                   DefaultHandling untrustedDefaultHandling) override;
    void didReceiveProtectionPaused(bool paused) override;

    Waitable waitable;
    // Guarded by waitable: one line per call ("chunk 1/3", "complete",
    // "clear", "handling allow pending_allow block", "paused true").
    std::vector<std::string> calls;
    std::vector<Chunk> chunks;
};

// Code signing that trusts the build's own anchors, which the build's test
// programs are signed under; one instance shared by the whole test program.
std::shared_ptr<CodeSigning> buildCodeSigning();

// The peer check of production ("anchor apple generic and identifier ...
// and certificate leaf[subject.OU] = ...") evaluated with buildCodeSigning().
std::shared_ptr<const PeerRequirement> buildPeerRequirement(std::string_view bundleIdentifier);

// TOLVANE_ROOT pointed at a fresh directory while it exists, so sockets and
// notifications of the test stay there. Set before any thread reads it.
class ScopedRuntimeRoot {
public:
    ScopedRuntimeRoot();
    ~ScopedRuntimeRoot();
    const std::string& path() const { return directory_.path(); }

private:
    TemporaryDirectory directory_{FolderAccess::everyone};
};

// xpc_test_daemon (or its impostor twin) with the given options, started
// and listening.
class DaemonProcess {
public:
    explicit DaemonProcess(std::vector<std::string> options = {}, const std::string& program = XPC_TEST_DAEMON);

    pid_t pid() const { return process_.pid(); }
    // The next line it printed; empty when none came in time.
    std::string nextLine();
    // Skips lines until one starts with `prefix`; that line, or empty.
    std::string lineStartingWith(const std::string& prefix);
    void signal(int number) const { process_.signal(number); }
    void stop() const { process_.stop(); }
    void kill() { process_.kill(); }

private:
    ChildProcess process_;
};

} // namespace pellmark::testing
