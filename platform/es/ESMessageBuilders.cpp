/*
 * Builds authorisation messages for tests with fixed defaults: each file lies on device 1 with an
 * inode hashed from its path, and each process has pid version 1 and parent 1. Equal paths
 * therefore give equal file stats, so caches keyed by stat see them as one file.
 */
#include "platform/es/ESMessageBuilders.hpp"

#include <cstdint>

namespace pellmark {

namespace {

// FNV-1a: a stable inode number per path, never zero.
std::uint64_t inodeFor(const std::string& path) {
    // FNV-1a's 64-bit offset basis and prime: each byte is XORed in, then the hash is multiplied,
    // wrapping modulo 2^64.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : path) {
        hash = (hash ^ byte) * 0x100000001b3ULL;
    }
    // A hash of zero becomes 1, keeping the inode nonzero.
    return hash == 0 ? 1 : hash;
}

ESMessage messageFor(ESKernelEventType type, const ESProcess& process, ESEvent event) {
    // Always auth here; makeMessage is the one builder that takes the action type.
    ESMessage message = makeMessage(type, ESActionType::auth, process);
    message.event = std::move(event);
    return message;
}

} // namespace

ESFile makeFile(std::string path) {
    ESFile file;
    file.stat.device = 1;
    // Hashed before the path is moved into the file, while the string still holds the path.
    file.stat.inode = inodeFor(path);
    file.path = std::move(path);
    return file;
}

ESProcess makeProcess(pid_t pid, std::string executablePath) {
    ESProcess process;
    // With version fixed at 1, two processes built with the same pid have equal audit tokens.
    process.auditToken = {pid, 1};
    process.ppid = 1;
    process.executable = makeFile(std::move(executablePath));
    return process;
}

ESMessage makeOpenMessage(const ESProcess& process, std::string path, std::uint32_t fflag) {
    return messageFor(ESKernelEventType::authOpen, process, ESEventOpen{makeFile(std::move(path)), fflag});
}

ESMessage makeUnlinkMessage(const ESProcess& process, std::string path) {
    return messageFor(ESKernelEventType::authUnlink, process, ESEventUnlink{makeFile(std::move(path))});
}

ESMessage makeRenameMessage(const ESProcess& process, std::string source, std::string existingDestination) {
    return messageFor(ESKernelEventType::authRename, process,
                      ESEventRename{makeFile(std::move(source)), makeFile(std::move(existingDestination))});
}

ESMessage makeRenameToNewPathMessage(const ESProcess& process, std::string source, std::string directory,
                                     std::string filename) {
    return messageFor(ESKernelEventType::authRename, process,
                      ESEventRename{makeFile(std::move(source)),
                                    ESNewPath{makeFile(std::move(directory)), std::move(filename)}});
}

ESMessage makeSuspendResumeMessage(const ESProcess& process, std::optional<ESProcess> target,
                                   ESProcSuspendResumeType type) {
    return messageFor(ESKernelEventType::authProcSuspendResume, process,
                      ESEventProcSuspendResume{std::move(target), type});
}

ESMessage makeMessage(ESKernelEventType type, ESActionType action, const ESProcess& process) {
    ESMessage message;
    message.actionType = action;
    message.eventType = type;
    message.process = process;
    return message;
}

} // namespace pellmark
