// A task that throws, on every kind of executor: the exception is logged as
// a fault and stops at the executor, whose next task still runs.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch/AsioStrandExecutor.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "platform/dispatch/RunServing.hpp"
#include "platform/log/LogCapture.hpp"

using namespace pellmark;
using namespace std::chrono_literals;

namespace {

using Task = std::function<void()>;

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
    {"strand executor, posted", "A task",
     [](Task failing, Task next) {
         asio::io_context context;
         AsioStrandExecutor executor(context);
         executor.post(failing);
         executor.post(next);
         context.run();
     }},
    {"strand executor, delayed", "A task",
     [](Task failing, Task next) {
         asio::io_context context;
         AsioStrandExecutor executor(context);
         executor.postAfter(1ms, failing);
         executor.postAfter(2ms, next);
         context.run();
     }},
    {"io_context served by its thread", "A handler of the event loop",
     [](Task failing, Task next) {
         asio::io_context context;
         asio::post(context, failing);
         asio::post(context, next);
         runServing(context);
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
