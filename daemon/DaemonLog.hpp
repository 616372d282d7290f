// The daemon's own log: its start, its stop and the jobs they run. The
// services it builds log under their own categories.
#pragma once

#include "core/model/PellmarkConstants.hpp"

namespace pellmark {

inline const log::Logger& daemonLog() { return PellmarkConstants::logger("daemon"); }

} // namespace pellmark
