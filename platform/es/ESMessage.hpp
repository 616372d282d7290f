// One event as a client's handler receives it: who acted (the process), what
// it attempted (the event) and whether an answer is due (the action type).
//
// A delivered authorisation message is bound to the one pending answer of
// its kernel event. The handler may keep it past its return only by
// retaining it; the last release of a message nobody answered allows the
// event, so no process is ever left waiting on a forgotten message. Copies
// of a delivered message refer to the same event. Messages built by tests
// (ESMessageBuilders.hpp) are bound to nothing until a client delivers them.
#pragma once

#include "platform/security/FileIdentity.hpp"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/es/ESTypes.hpp"

namespace pellmark {

// A process instance: the pid and a version that tells it apart from a
// later process reusing the pid. On Linux the version is the process's start
// time in clock ticks since boot (/proc/PID/stat, field 22); unlike the
// platform this replaces, it does not change when the process calls execve.
struct ESAuditToken {
    pid_t pid = 0;
    std::uint64_t pidVersion = 0;

    bool operator==(const ESAuditToken&) const = default;
};

// What tells one state of a file from another: a repeat answer is reused
// only while all of it stays the same. The code-signature layer keys its
// facts the same way.
using ESFileStat = FileIdentity;
using ESFileStatHash = FileIdentityHash;

struct ESFile {
    // The name's bytes as the kernel gave them, UTF-8 or not; absent when
    // the path could not be learnt.
    std::optional<std::string> path;
    ESFileStat stat;
};

struct ESProcess {
    ESAuditToken auditToken;
    pid_t ppid = 0;
    // From /proc/PID/exe on Linux, never from anything the process can set.
    ESFile executable;
    std::optional<std::string> signingId;
    std::optional<std::string> teamId;
    // All zero when the executable has none.
    std::array<std::uint8_t, 20> cdhash{};
    std::uint32_t codesigningFlags = 0;
    bool isPlatformBinary = false;
    bool isEsClient = false;
};

struct ESEventOpen {
    ESFile file;
    // The access asked for (esOpenRead, esOpenWrite); zero when unknown.
    std::uint32_t fflag = 0;
};

struct ESEventUnlink {
    ESFile target;
};

// The destination of a rename that creates a new name in a directory.
struct ESNewPath {
    ESFile directory;
    // Empty when the kernel gave none.
    std::string filename;
};

struct ESEventRename {
    ESFile source;
    std::variant<ESFile, ESNewPath> destination;

    ESDestinationType destinationType() const {
        return std::holds_alternative<ESFile>(destination) ? ESDestinationType::existingFile
                                                           : ESDestinationType::newPath;
    }
    const ESFile* existingFile() const { return std::get_if<ESFile>(&destination); }
    const ESNewPath* newPath() const { return std::get_if<ESNewPath>(&destination); }
};

struct ESEventProcSuspendResume {
    // Absent when the kernel named no target.
    std::optional<ESProcess> target;
    ESProcSuspendResumeType type = ESProcSuspendResumeType::suspend;
};

using ESEvent = std::variant<std::monostate, ESEventOpen, ESEventUnlink, ESEventRename, ESEventProcSuspendResume>;

class ESPendingAnswer;

class ESMessage {
public:
    ESActionType actionType = ESActionType::auth;
    ESKernelEventType eventType = ESKernelEventType::authOpen;
    ESProcess process;
    ESEvent event;

    const ESEventOpen* open() const { return std::get_if<ESEventOpen>(&event); }
    const ESEventUnlink* unlink() const { return std::get_if<ESEventUnlink>(&event); }
    const ESEventRename* rename() const { return std::get_if<ESEventRename>(&event); }
    const ESEventProcSuspendResume* procSuspendResume() const {
        return std::get_if<ESEventProcSuspendResume>(&event);
    }

private:
    friend struct ESMessageBinding;
    std::shared_ptr<ESPendingAnswer> pending_;
};

// Keeps a delivered message (and its pending answer) alive past the
// handler's return. Both do nothing on a message that was never delivered.
void retainMessage(const ESMessage& message);
// Drops one retain; the last one of an unanswered message allows it.
void releaseMessage(const ESMessage& message);
// The current retains, counting the one the delivery holds while the handler
// runs; zero for a message that was never delivered. For tests and logs.
int messageRetainCount(const ESMessage& message);

} // namespace pellmark
