/*
 * Implements the end-to-end client fixture. It builds the production AppDaemonConnection on the
 * fixture's loop, actor queue and marked main executor, then pings until the daemon first answers.
 * It also runs extension_batch_peer as a child process against the extension socket and passes
 * only when the peer says "end" after answers that all end in " yes".
 */
#include "app_daemon_e2e/AppClientFixture.hpp"

#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark::testing {

// Rethrows the error to learn its type: a DaemonError yields its code and, if set, its reason,
// otherwise its description; any other std::exception yields its what().
std::string failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DaemonError& daemonError) {
        return "error " + std::to_string(daemonError.errorCode()) + ": " +
               (daemonError.reason() ? *daemonError.reason() : daemonError.errorDescription());
    } catch (const std::exception& other) {
        return std::string("failure: ") + other.what();
    }
}

std::shared_ptr<AppDaemonConnection> AppClientE2ETest::makeConnection(
    std::chrono::nanoseconds timeLimit, std::function<ContinuousClock::time_point()> clock) {
    AppDaemonConnectionOptions options;
    // The connection runs its transport on the fixture's own loop and checks the daemon against
    // the requirement built from the daemon's bundle identifier.
    options.loop = &io.loop();
    options.daemonRequirement = buildPeerRequirement(XPCServiceIdentifiers::daemonBundleId);
    options.clock = std::move(clock);
    // The connection and its sleeper both run on `actor`, while completions go to `main`.
    return AppDaemonConnection::create(*actor, main, nullptr, StreamingConfiguration::production, timeLimit,
                                       std::make_shared<ContinuousSleeper>(*actor), options);
}

::testing::AssertionResult AppClientE2ETest::firstAnswer(AppDaemonConnection& client) {
    // Keeps the newest failure text so that a final failure can show why the last ping failed.
    std::string last;
    const bool answered = eventually(
        [&] {
            const auto result = await<std::string>([&](auto done) { client.ping(done); });
            if (result.hasValue()) return true;
            last = failureText(result.error());
            return false;
        },
        4 * waitLimit, std::chrono::milliseconds(10));
    if (answered) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the daemon never answered a ping; the last one: " << last;
}

::testing::AssertionResult AppClientE2ETest::sendActivity(const std::vector<std::string>& arguments) {
    return allStored(*startActivity(arguments));
}

std::unique_ptr<ChildProcess> AppClientE2ETest::startActivity(const std::vector<std::string>& arguments) {
    // The extension socket is always the peer's first argument, followed by the caller's
    // arguments.
    std::vector<std::string> all{extensionSocket()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>(EXTENSION_BATCH_PEER, all);
}

::testing::AssertionResult AppClientE2ETest::allStored(ChildProcess& peer) {
    std::vector<std::string> lines;
    // An empty readLine after waitLimit ends the loop as a failure; answers are only checked once
    // "end" arrives, and each must end in " yes".
    while (const auto line = peer.readLine(waitLimit)) {
        if (*line == "end") {
            for (const auto& answer : lines) {
                if (!answer.ends_with(" yes")) return ::testing::AssertionFailure() << "the daemon answered " << answer;
            }
            return ::testing::AssertionSuccess();
        }
        lines.push_back(*line);
    }
    return ::testing::AssertionFailure() << "extension_batch_peer did not end; it said " << lines.size() << " lines";
}

} // namespace pellmark::testing
