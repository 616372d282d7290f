// A watch of one signal on an I/O executor: `onSignal` runs, on that
// executor, for every delivery until the watch is released. While a watch
// exists the signal no longer ends the process.
#pragma once

#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/signal_set.hpp>

namespace pellmark {

using SignalWatch = std::shared_ptr<asio::signal_set>;

SignalWatch watchSignal(const asio::any_io_executor& executor, int signalNumber, std::function<void()> onSignal);

} // namespace pellmark
