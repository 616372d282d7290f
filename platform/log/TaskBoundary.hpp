// The boundary around work that a loop runs for someone else: an executor's
// tasks, the handlers callers give us. An exception that escapes such work
// is logged as a fault and goes no further. Left to unwind, it would leave
// the event loop and end the whole process in std::terminate, though only
// one task failed; the loop's other work must go on being served.
//
//   log::runContained("concurrency", "A task", work);
#pragma once

#include <string_view>
#include <utility>

namespace pellmark::log {

// Logs the exception being handled as a fault of `category`:
// "<work> threw: <what>". Only call it from inside a catch block.
void logEscapedException(std::string_view category, std::string_view work) noexcept;

// Runs `task`, containing whatever it throws.
template <class Task>
void runContained(std::string_view category, std::string_view work, Task&& task) noexcept {
    try {
        std::forward<Task>(task)();
    } catch (...) {
        logEscapedException(category, work);
    }
}

} // namespace pellmark::log
