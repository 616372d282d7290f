// Small fixtures for the IPC tests: an event loop run by the test thread
// until a condition holds (waiting on real sockets and real processes, with
// a generous limit), call outcomes, and clients of the test service.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/EventLoop.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "platform/ipc/TestService.hpp"
#include "support/ChildProcess.hpp"

namespace pellmark::testing {

inline const std::string peerProgram = IPC_TEST_PEER;

struct CallOutcome {
    int replies = 0;
    int errors = 0;
    IpcArguments reply;
    std::optional<IpcError::Code> error;
    std::string errorText;
    bool ended() const { return replies + errors > 0; }
};

struct ConnectionEvents {
    int interruptions = 0;
    int invalidations = 0;
};

class IpcFixture {
public:
    // Runs the loop until `done` holds or `limit` passes.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            loop.runOne(std::chrono::milliseconds(20));
        }
    }
    // Runs what is ready now, without waiting for anything new.
    void drain() { loop.poll(); }

    std::shared_ptr<IpcConnection> serviceClient(const std::string& socketPath,
                                                 const std::shared_ptr<ConnectionEvents>& events,
                                                 IpcConnectionLimits limits = {}) {
        auto connection = IpcConnection::toService(loop, socketPath, limits);
        connection->setRemoteInterface(serviceInterface());
        connection->setInterruptionHandler([events] { ++events->interruptions; });
        connection->setInvalidationHandler([events] { ++events->invalidations; });
        connection->resume();
        return connection;
    }

    static std::shared_ptr<CallOutcome> call(const std::shared_ptr<IpcConnection>& connection,
                                             const std::string& selector, IpcArguments arguments,
                                             std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        auto outcome = std::make_shared<CallOutcome>();
        auto proxy = connection->remoteProxy([outcome](const IpcError& error) {
            ++outcome->errors;
            outcome->error = error.code();
            outcome->errorText = error.what();
        });
        if (timeout) proxy = proxy.withTimeout(*timeout);
        proxy.call(selector, std::move(arguments), [outcome](IpcArguments reply) {
            ++outcome->replies;
            outcome->reply = std::move(reply);
        });
        return outcome;
    }

    EventLoop loop;
};

// Whether any of the captured log lines contains the text.
inline bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

inline Bytes patternBytes(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 12));
    return bytes;
}

} // namespace pellmark::testing
