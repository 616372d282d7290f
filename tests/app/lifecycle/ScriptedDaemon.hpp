// The daemon's side of the application's real connection, for the
// lifecycle tests: the connection runs on the test's manual executor and
// sends its requests to this stand-in, which answers the version and
// extension queries as the test set, or holds them until the test answers.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/concurrency/Sleeper.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "xpc/AppDaemonProtocol.hpp"
#include "xpc/app/AppDaemonConnection.hpp"

namespace pellmark::testing {

class ScriptedDaemon final : public AppDaemonProxy {
public:
    void call(std::string_view selector, IpcArguments, Reply reply) override {
        calls.emplace_back(selector);
        if (hold) {
            held.push_back(std::move(reply));
            return;
        }
        answer(selector, reply);
    }
    // Answers the oldest held request with what is set now.
    void releaseOne(std::string_view selector) {
        Reply reply = std::move(held.front());
        held.erase(held.begin());
        answer(selector, reply);
    }
    std::size_t count(std::string_view selector) const {
        std::size_t found = 0;
        for (const auto& call : calls) found += call == selector ? 1 : 0;
        return found;
    }

    std::string version = "1.0";
    bool extensionConnected = true;
    bool hold = false;
    std::vector<Reply> held;
    std::vector<std::string> calls;

private:
    void answer(std::string_view selector, const Reply& reply) {
        if (selector == AppDaemonProtocol::getDaemonVersionSelector) {
            return reply(argumentList(IpcArgument::text(version)));
        }
        reply(argumentList(IpcArgument::boolean(extensionConnected)));
    }
};

// Retry pauses on the manual executor's virtual time.
class ExecutorSleeper final : public Sleeper {
public:
    explicit ExecutorSleeper(Executor& executor) : executor_(executor) {}
    void sleep(Duration duration, std::stop_token, Completion done) override {
        executor_.postAfter(duration, [done] { done(nullptr); });
    }

private:
    Executor& executor_;
};

inline std::shared_ptr<AppDaemonConnection> scriptedConnection(ManualExecutor& executor,
                                                               std::shared_ptr<ScriptedDaemon> daemon) {
    return AppDaemonConnection::create(executor, executor, std::move(daemon), StreamingConfiguration::testing,
                                       std::chrono::seconds(30), std::make_shared<ExecutorSleeper>(executor));
}

} // namespace pellmark::testing
