// Runs an io_context for a thread that serves it until the context is
// stopped or runs out of work. A handler that throws is logged as a fault
// and the context goes on serving the rest: one failed piece of work must
// not take the process down with it.
#pragma once

#include <asio/io_context.hpp>

namespace pellmark {

void runServing(asio::io_context& context);

} // namespace pellmark
