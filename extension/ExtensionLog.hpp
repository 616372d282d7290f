// The extension's logger (category "extension"), shared by its handler and
// its start-up and shutdown paths.
#pragma once

#include "platform/log/Logger.hpp"

namespace pellmark {

inline const log::Logger& extensionLog() { return log::logger("extension"); }

} // namespace pellmark
