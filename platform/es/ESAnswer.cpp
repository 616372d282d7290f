/*
 * Builds answers in the two forms and tests them: opens take the flags form, every other event the
 * allow-or-deny form. permits() reads whichever form an answer holds.
 */
#include "platform/es/ESAnswer.hpp"

namespace pellmark {

ESAnswer ESAnswer::withFlags(std::uint32_t flags, bool cache) {
    return ESAnswer{Form::flags, flags, ESAuthResult::allow, cache};
}

ESAnswer ESAnswer::withAuthResult(ESAuthResult result, bool cache) {
    return ESAnswer{Form::authResult, 0, result, cache};
}

ESAnswer ESAnswer::allowIgnoringFile() {
    // Marked reusable as well, so the kernel may both skip this file and reuse the answer.
    ESAnswer answer = withFlags(esAllowAllFlags, true);
    answer.ignoreFile = true;
    return answer;
}

ESAnswer::Form ESAnswer::formFor(ESKernelEventType type) {
    return type == ESKernelEventType::authOpen ? Form::flags : Form::authResult;
}

ESAnswer ESAnswer::allowFor(ESKernelEventType type) {
    return formFor(type) == Form::flags ? withFlags(esAllowAllFlags, false)
                                        : withAuthResult(ESAuthResult::allow, false);
}

bool ESAnswer::permits(std::uint32_t requestedFlags) const {
    return form == Form::flags ? esOpenPermitted(flags, requestedFlags) : result == ESAuthResult::allow;
}

} // namespace pellmark
