// A task that throws, on every kind of executor: the exception is logged as
// a fault and stops at the executor, whose next task still runs.
#include <gtest/gtest.h>

#include <asio/post.hpp>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch/AsioEventLoop.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "platform/log/LogCapture.hpp"

using namespace pellmark;
using namespace std::chrono_literals;

namespace {

using Task = std::function<void()>;

// Handlers of the platform's own (a socket's, a signal's) reach the loop
// past every queue; one that throws is left to the thread serving the loop.
void postPastTheQueues(EventLoop& loop, std::initializer_list<Task> handlers) {
    for (const auto& handler : handlers) asio::post(asioContext(loop), handler);
}

// Gives `failing` and then `next` to a fresh executor of one kind and runs
// it until both had their turn.
struct ExecutorKind {
    const char* name;
    const char* work; // what its fault line calls the work
    std::function<void(Task failing, Task next)> run;
};

const ExecutorKind executorKinds[] = {
    {"manual executor, posted", "A task",
     [](Task failing, Task next) {
         ManualExecutor executor;
         executor.post(failing);
         executor.post(next);
         executor.runUntilIdle();
     }},
    {"manual executor, delayed", "A task",
     [](Task failing, Task next) {
         ManualExecutor executor;
         executor.postAfter(1ms, failing);
         executor.postAfter(2ms, next);
         executor.advance(5ms);
     }},
    {"event loop queue, posted", "A task",
     [](Task failing, Task next) {
         EventLoop loop;
         const auto queue = loop.makeQueue();
         queue->post(failing);
         queue->post(next);
         queue->post([&] { loop.stop(); });
         loop.run();
     }},
    {"event loop queue, delayed", "A task",
     [](Task failing, Task next) {
         EventLoop loop;
         const auto queue = loop.makeQueue();
         queue->postAfter(1ms, failing);
         queue->postAfter(2ms, next);
         queue->postAfter(3ms, [&] { loop.stop(); });
         loop.run();
     }},
    {"event loop served by its thread", "A handler of the event loop",
     [](Task failing, Task next) {
         EventLoop loop;
         postPastTheQueues(loop, {failing, next, [&] { loop.stop(); }});
         loop.run();
     }},
    {"event loop polled", "A handler of the event loop",
     [](Task failing, Task next) {
         EventLoop loop;
         postPastTheQueues(loop, {failing, next});
         EXPECT_EQ(loop.poll(), 2u);
     }},
    {"event loop run one at a time", "A handler of the event loop",
     [](Task failing, Task next) {
         EventLoop loop;
         postPastTheQueues(loop, {failing, next});
         EXPECT_TRUE(loop.runOne(1s));
         EXPECT_TRUE(loop.runOne(1s));
     }},
};

struct Failure {
    const char* name;
    Task task;
    std::string description; // as the fault line gives it
};

const Failure failures[] = {
    {"a standard exception", [] { throw std::runtime_error("listener: too many open files"); },
     "listener: too many open files"},
    {"something else", [] { throw 7; }, "an exception of a type not derived from std::exception"},
};

TEST(ThrowingTaskTests, IsLoggedAsAFaultAndTheNextTaskStillRuns) {
    for (const auto& kind : executorKinds) {
        for (const auto& failure : failures) {
            SCOPED_TRACE(std::string(kind.name) + ", " + failure.name);
            log::LogCapture capture(log::LogLevel::fault); // faults only
            int nextRuns = 0;
            EXPECT_NO_THROW(kind.run(failure.task, [&] { ++nextRuns; }));
            EXPECT_EQ(nextRuns, 1);
            EXPECT_EQ(capture.messages("concurrency"),
                      (std::vector<std::string>{std::string(kind.work) + " threw: " + failure.description}));
        }
    }
}

} // namespace
