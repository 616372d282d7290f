// The daemon's orderly stop, on SIGTERM or SIGINT: periodic work is
// cancelled, the extension's batches stop being taken and those already
// taken are finished, the statistics, observed-application and activity
// batchers write out what they hold (at most 5 s for all of it), the
// extension's health connection and both listeners are closed. The caller
// then exits with status 0.
//
// Every step reads its slot: a signal during the start-up finds only what
// exists so far and skips the rest.
#pragma once

#include <chrono>

#include "daemon/DaemonQueues.hpp"
#include "daemon/DaemonSlots.hpp"

namespace pellmark {

class DaemonShutdown {
public:
    static constexpr std::chrono::seconds finalFlushLimit{5};

    DaemonShutdown(DaemonSlots& slots, DaemonQueues& queues) : slots_(slots), queues_(queues) {}

    // Blocks the calling thread (the main one, never a daemon queue) until
    // the final writes are done or the limit has passed.
    void perform();

private:
    void cancelPeriodicWork();
    // Posts the final writes, each on its batcher's own queue after the
    // flush its periodic loop may be running; true when all finished in
    // time.
    bool flushBatchers();

    DaemonSlots& slots_;
    DaemonQueues& queues_;
};

} // namespace pellmark
