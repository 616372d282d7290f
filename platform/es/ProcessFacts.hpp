// The guard's types for what /proc tells about a process and an open file,
// read without opening anything outside /proc: safe on the thread that must
// answer the guard's own opens.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/es/ESMessage.hpp"
#include "platform/system/ProcessStatus.hpp"

namespace pellmark {

// The audit token of a running process (for example the guard's own, to mute it).
std::optional<ESAuditToken> esAuditTokenOf(pid_t pid);

ESFileStat esFileStatOf(const struct stat& status);

} // namespace pellmark
