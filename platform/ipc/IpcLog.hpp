// The IPC layer's logger (category "ipc"), shared by the connection and the
// listener.
#pragma once

#include "platform/log/Logger.hpp"

namespace pellmark {

inline const log::Logger& ipcLog() { return log::logger("ipc"); }

} // namespace pellmark
