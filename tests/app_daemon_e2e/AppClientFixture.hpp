// The application's side of the end-to-end tests: the real daemon under a
// runtime root of the test's own (RootDaemonE2ETest: the daemon admits
// only root's extension, and the stand-in extension feeds it activity),
// and this test program as the application, signed as one by the build,
// holding AppDaemonConnection on an event loop of its own. Completions and
// delegates must arrive on `main`, an executor that knows its own tasks.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "daemon_e2e/DaemonE2EFixture.hpp"
#include "foundation/coding/JsonCoding.hpp"
#include "support/ChildProcess.hpp"
#include "xpc/app/AppDaemonConnection.hpp"

namespace pellmark::testing {

// A serial queue of the loop that marks the thread while one of its tasks
// runs, so a delegate can tell whether it was called on the main executor.
class MarkedExecutor final : public Executor {
public:
    explicit MarkedExecutor(std::unique_ptr<Executor> queue) : queue_(std::move(queue)) {}
    void post(Work work) override { queue_->post(marked(std::move(work))); }
    void postAfter(Duration delay, Work work) override { queue_->postAfter(delay, marked(std::move(work))); }
    // True inside a task of any MarkedExecutor; the tests have one.
    static bool isCurrent() { return inside_; }

private:
    static Work marked(Work work) {
        return [work = std::move(work)] {
            inside_ = true;
            work();
            inside_ = false;
        };
    }
    static inline thread_local bool inside_ = false;
    const std::unique_ptr<Executor> queue_;
};

// "error CODE: REASON" for a DaemonError, "failure: WHAT" for anything else.
std::string failureText(const std::exception_ptr& error);

// Waits for the one completion of the operation `start` begins.
template <class T>
AsyncResult<T> await(const std::function<void(DaemonCompletion<T>)>& start) {
    auto promise = std::make_shared<std::promise<AsyncResult<T>>>();
    auto future = promise->get_future();
    start([promise](AsyncResult<T> result) { promise->set_value(std::move(result)); });
    if (future.wait_for(waitLimit) != std::future_status::ready) throw std::runtime_error("no completion");
    return future.get();
}

class AppClientE2ETest : public RootDaemonE2ETest {
protected:
    // Request time limit: generous, the sanitizer build on a loaded machine
    // is slow, and no test here waits for one to pass. Below waitLimit, so
    // a request that runs out ends in its time-out, not in "no completion".
    static constexpr auto requestTimeout = std::chrono::seconds(50);

    // The production connection: the daemon's socket in the runtime root,
    // and the daemon's own peer check, under the build's trust anchors;
    // the cooldown on `clock` when one is given, else on the real clock.
    std::shared_ptr<AppDaemonConnection> makeConnection(
        std::chrono::nanoseconds timeLimit = requestTimeout,
        std::function<ContinuousClock::time_point()> clock = {});

    // Pings until the daemon answers. The first answer of a daemon waits
    // for its check of this program's signature, which reads the whole
    // (large, sanitized) program and can outlast a time limit when the
    // machine is loaded; a ping that ran out is simply sent again.
    ::testing::AssertionResult firstAnswer(AppDaemonConnection& client);

    // Runs extension_batch_peer with `arguments` after the socket until it
    // says "end"; false when it did not, or when a batch was not stored.
    ::testing::AssertionResult sendActivity(const std::vector<std::string>& arguments);
    // The same in two steps: the peer starts sending at once, and its
    // answers are read when the test asks for them.
    std::unique_ptr<ChildProcess> startActivity(const std::vector<std::string>& arguments);
    ::testing::AssertionResult allStored(ChildProcess& peer);

    IoThreads io;
    const std::unique_ptr<Executor> actor = io.loop().makeQueue();
    MarkedExecutor main{io.loop().makeQueue()};
};

} // namespace pellmark::testing
