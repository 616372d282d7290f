/*
 * Sets spawn attributes so the child starts with an empty signal mask and every signal at its
 * default handling.
 */
#include "platform/system/SpawnSignals.hpp"

#include <signal.h>

namespace pellmark {

void resetSignalsOnSpawn(posix_spawnattr_t& attributes, short flags) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these two flags posix_spawn ignores the mask and defaults set above.
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

} // namespace pellmark
