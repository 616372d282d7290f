// The log category and signposter that the extension request handler and
// the steps of its batch runs share.
#pragma once

#include "core/model/PellmarkConstants.hpp"
#include "platform/log/Signposter.hpp"

namespace pellmark {

inline const log::Logger& extensionHandlerLog() { return PellmarkConstants::logger("extension-handler"); }

inline const log::Signposter& extensionHandlerSignposter() {
    static const log::Signposter instance("extension-handler");
    return instance;
}

} // namespace pellmark
