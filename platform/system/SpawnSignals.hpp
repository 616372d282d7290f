// Programs a process starts must not inherit the signal state of whichever
// thread started them: a worker thread may block signals, or the process
// may ignore some, and the new program would then miss its stop signal.
#pragma once

#include <spawn.h>

namespace pellmark {

// Has `attributes` start the program with no signal blocked and every
// signal's handling at its default, with `flags` (POSIX_SPAWN_*) as well.
void resetSignalsOnSpawn(posix_spawnattr_t& attributes, short flags = 0);

} // namespace pellmark
