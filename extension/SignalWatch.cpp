#include "extension/SignalWatch.hpp"

#include <utility>

namespace pellmark {
namespace {

// Re-armed after every signal. The set is held weakly: a signal taken just
// before the watch is released completes after the release, and must not
// re-arm a set that is gone.
void await(const SignalWatch& watch, std::shared_ptr<const std::function<void()>> onSignal) {
    std::weak_ptr<asio::signal_set> weak = watch;
    watch->async_wait([weak, onSignal = std::move(onSignal)](const std::error_code& error, int) {
        auto watch = weak.lock();
        if (error || !watch) return; // released
        (*onSignal)();
        await(watch, onSignal);
    });
}

} // namespace

SignalWatch watchSignal(const asio::any_io_executor& executor, int signalNumber, std::function<void()> onSignal) {
    auto watch = std::make_shared<asio::signal_set>(executor, signalNumber);
    await(watch, std::make_shared<const std::function<void()>>(std::move(onSignal)));
    return watch;
}

} // namespace pellmark
