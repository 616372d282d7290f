// The small vocabulary of the endpoint-security layer: what kind of event a
// message carries, how it may be answered and what each call returns. The
// shapes follow the kernel client the extension was written against
// (es_event_type_t, es_auth_result_t, es_new_client_result_t, ...); the
// values are this layer's own.
#pragma once

#include <cstdint>

namespace pellmark {

enum class ESKernelEventType : std::uint32_t {
    authOpen,
    authUnlink,
    authRename,
    authProcSuspendResume,
    // Neither backend produces these two; the simulator carries them so that
    // a handler's path for event types it does not handle can be exercised.
    authExec,
    notifyExec,
};

// Whether the sender waits for an answer (auth) or only reports (notify).
enum class ESActionType : std::uint32_t { auth, notify };

enum class ESAuthResult : std::uint32_t { allow, deny };

// Raw values are part of the contract: the extension describes a creation
// failure by its number, including numbers that have no case here.
enum class ESNewClientResult : std::uint32_t {
    success = 0,
    errInvalidArgument = 1,
    errInternal = 2,
    errNotEntitled = 3,
    // The Linux counterpart of a missing privacy grant: the process lacks
    // CAP_SYS_ADMIN, so the kernel refuses a permission-event group.
    errNotPermitted = 4,
    errNotPrivileged = 5,
    errTooManyClients = 6,
};

enum class ESReturn : std::uint32_t { success, error };

enum class ESRespondResult : std::uint32_t {
    success,
    // The message is not an authorisation from this client.
    errInvalidArgument,
    // Flags answer a message other than an open, or an auth result an open.
    errEventType,
    // The message was already answered (by the handler, the watchdog, the
    // teardown or its last release).
    errDuplicateResponse,
};

enum class ESMutePathType : std::uint32_t {
    // The executable path of the acting process equals the muted text.
    literal,
};

enum class ESProcSuspendResumeType : std::uint32_t { suspend, resume, shutdownSockets };

enum class ESDestinationType : std::uint32_t { existingFile, newPath };

// Access bits of an open: what the opener asked for, and what a flags answer
// grants. Answering all ones grants everything, zero denies.
inline constexpr std::uint32_t esOpenRead = 0x1;
inline constexpr std::uint32_t esOpenWrite = 0x2;
inline constexpr std::uint32_t esAllowAllFlags = 0xFFFFFFFFu;

// Whether an open asking for `requested` may proceed under the `granted`
// flags of an answer. Zero requested means the asked access is unknown (the
// fanotify backend never learns it): then the answer must grant both read
// and write, since the open may be either.
bool esOpenPermitted(std::uint32_t granted, std::uint32_t requested);

} // namespace pellmark
