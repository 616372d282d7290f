// Builders with defaults for the messages tests hand to the simulator. Each
// file gets a stable identity derived from its path, so two messages naming
// the same path name the same file; change its stat to model a change.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/es/ESMessage.hpp"

namespace pellmark {

ESFile makeFile(std::string path);
// An unsigned process: no signing or team identifier, no code-signing flags.
ESProcess makeProcess(pid_t pid = 4242, std::string executablePath = "/usr/bin/cat");

ESMessage makeOpenMessage(const ESProcess& process, std::string path, std::uint32_t fflag = esOpenRead);
ESMessage makeUnlinkMessage(const ESProcess& process, std::string path);
ESMessage makeRenameMessage(const ESProcess& process, std::string source, std::string existingDestination);
ESMessage makeRenameToNewPathMessage(const ESProcess& process, std::string source, std::string directory,
                                     std::string filename);
ESMessage makeSuspendResumeMessage(const ESProcess& process, std::optional<ESProcess> target,
                                   ESProcSuspendResumeType type = ESProcSuspendResumeType::suspend);
// A message of any type without an event payload.
ESMessage makeMessage(ESKernelEventType type, ESActionType action, const ESProcess& process);

} // namespace pellmark
