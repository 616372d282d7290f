// One answer to an authorisation, and who gave it. Opens are answered with
// flags (the access granted), every other event with allow or deny; either
// may let the answer be reused for a repeat of the same access.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/es/ESTypes.hpp"

namespace pellmark {

struct ESAnswer {
    enum class Form { flags, authResult };

    Form form = Form::authResult;
    std::uint32_t flags = 0;
    ESAuthResult result = ESAuthResult::allow;
    bool cache = false;
    // Opens only, with an allowing answer: the kernel may stop asking about
    // the file for every process until the next cache clear (a backend
    // without such a facility treats it as a reusable allow).
    bool ignoreFile = false;

    static ESAnswer withFlags(std::uint32_t flags, bool cache);
    static ESAnswer withAuthResult(ESAuthResult result, bool cache);
    // Allows an open, reusably, and lets the file go unasked from now on.
    static ESAnswer allowIgnoringFile();
    // Allow, not reusable, in the form the event type takes.
    static ESAnswer allowFor(ESKernelEventType type);
    static Form formFor(ESKernelEventType type);

    // Whether the access may proceed; `requestedFlags` as for esOpenPermitted.
    bool permits(std::uint32_t requestedFlags) const;

    bool operator==(const ESAnswer&) const = default;
};

// Who answered. Everything but the handler is the layer answering on its
// own, as the kernel would, or to keep a process from waiting forever.
enum class ESAnswerSource {
    handler,
    answerCache,        // a reusable earlier answer to the same access
    mutedProcess,
    mutedPath,
    notSubscribed,      // arrived for an event type nobody subscribed to
    queueFull,          // the delivery queue was full: allowed unseen
    releasedUnanswered, // the last retain went without an answer
    deadline,           // the watchdog allowed a stalled event
    teardown,           // the client was deleted with the event pending
    abandoned,          // dropped without any of the above (a safety net)
};

inline constexpr std::size_t esAnswerSourceCount = 10;

} // namespace pellmark
