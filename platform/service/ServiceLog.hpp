// The logger both service backends write to.
#pragma once

#include "platform/log/Logger.hpp"

namespace pellmark {

inline const log::Logger& serviceRegistrationLog() {
    static const log::Logger instance("ServiceRegistration");
    return instance;
}

} // namespace pellmark
