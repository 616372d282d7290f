// The serial queues the daemon's work runs on, one per service that keeps
// a thread busy while it works (a batcher writing, a maintenance cycle), so
// that a slow database write holds up only its own service. All run on the
// daemon's event loop, but for the webhook passes.
//
// The shutdown relies on the order within a queue: a final flush posted to
// a batcher's queue runs after the flush its periodic loop may be in the
// middle of, never beside it.
#pragma once

#include <memory>

#include "foundation/concurrency/Executor.hpp"
#include "platform/dispatch/EventLoop.hpp"

namespace pellmark {

struct DaemonQueues {
    explicit DaemonQueues(EventLoop& loop) : DaemonQueues(loop, loop) {}
    // The webhook passes on a loop of their own (the daemon's has one
    // thread): a transfer blocks its thread for up to a minute, and a dead
    // receiver would otherwise hold one of the threads the sockets and the
    // batchers' writes share.
    DaemonQueues(EventLoop& loop, EventLoop& webhookLoop)
        : startup(loop.makeQueue()), stats(loop.makeQueue()), maintenance(loop.makeQueue()),
          observedApps(loop.makeQueue()), persistence(loop.makeQueue()), batchProcessing(loop.makeQueue()),
          rulePush(loop.makeQueue()), heartbeat(loop.makeQueue()), profileTasks(loop.makeQueue()),
          packAudit(loop.makeQueue()), activityStream(loop.makeQueue()),
          webhooks(webhookLoop.makeQueue()) {}

    const std::unique_ptr<Executor> startup;
    const std::unique_ptr<Executor> stats;
    const std::unique_ptr<Executor> maintenance;
    const std::unique_ptr<Executor> observedApps;
    const std::unique_ptr<Executor> persistence;
    // The runs of the extension's activity batches, one at a time.
    const std::unique_ptr<Executor> batchProcessing;
    const std::unique_ptr<Executor> rulePush;
    const std::unique_ptr<Executor> heartbeat;
    // The two start-up background tasks, beside each other.
    const std::unique_ptr<Executor> profileTasks;
    const std::unique_ptr<Executor> packAudit;
    // The live activity stream: matching, its timers and every push.
    const std::unique_ptr<Executor> activityStream;
    // The webhook worker's passes, one at a time; a slow receiver holds up
    // only this queue and its thread.
    const std::unique_ptr<Executor> webhooks;
};

} // namespace pellmark
