#include "platform/dispatch/RunServing.hpp"

#include "platform/log/TaskBoundary.hpp"

namespace pellmark {

void runServing(asio::io_context& context) {
    // After a handler threw, run() may simply be called again: the handlers
    // still queued are kept.
    for (;;) {
        try {
            context.run();
            return;
        } catch (...) {
            log::logEscapedException("concurrency", "A handler of the event loop");
        }
    }
}

} // namespace pellmark
