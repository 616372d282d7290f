#include "platform/dispatch/SignalWatch.hpp"

#include <utility>

#include <asio/signal_set.hpp>

#include "platform/dispatch/AsioEventLoop.hpp"

namespace pellmark {

struct SignalWatch::Set {
    Set(asio::io_context& context, int signalNumber) : signals(context, signalNumber) {}
    asio::signal_set signals;
};

namespace {

// Re-armed after every signal. The set is held weakly: a signal taken just
// before the watch is released completes after the release, and must not
// re-arm a set that is gone.
template <class Set>
void await(const std::shared_ptr<Set>& set, std::shared_ptr<const std::function<void()>> onSignal) {
    std::weak_ptr<Set> weak = set;
    set->signals.async_wait([weak, onSignal = std::move(onSignal)](const std::error_code& error, int) {
        auto set = weak.lock();
        if (error || !set) return; // released
        (*onSignal)();
        await(set, onSignal);
    });
}

} // namespace

SignalWatch watchSignal(EventLoop& loop, int signalNumber, std::function<void()> onSignal) {
    auto set = std::make_shared<SignalWatch::Set>(asioContext(loop), signalNumber);
    await(set, std::make_shared<const std::function<void()>>(std::move(onSignal)));
    return SignalWatch(std::move(set));
}

} // namespace pellmark
