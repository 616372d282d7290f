// The outcome of one rule push, known once the IPC layer has let go of
// every message of it. The push's failure handler holds this object; the
// proxies and every message on its way hold copies of that handler, and
// nothing else does. When the last copy goes (every message written to the
// extension's socket, or failed and reported), the destructor tells the
// owner whether the whole push went out. A message that is still queued
// behind a stalled extension keeps the outcome open until it is written or
// its connection fails.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace pellmark {

class PushDelivery {
public:
    // `failure` is the first failure reported, nothing when every message
    // went out. Called once, from the destructor, on whatever thread lets
    // go last; it must not block.
    using Settled = std::function<void(std::optional<std::string> failure)>;

    explicit PushDelivery(Settled settled) : settled_(std::move(settled)) {}
    ~PushDelivery();
    PushDelivery(const PushDelivery&) = delete;
    PushDelivery& operator=(const PushDelivery&) = delete;

    // Any thread.
    void fail(const std::string& reason);

private:
    Settled settled_;
    std::mutex mutex_;
    std::optional<std::string> failure_; // guarded by mutex_
};

} // namespace pellmark
