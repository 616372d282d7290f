// The layer's logger (category "endpoint-security"). Lines on the answer
// path are written only after the answer went out; repeating ones go
// through an ESLogLimiter.
#pragma once

#include "platform/log/Logger.hpp"

namespace pellmark {

const log::Logger& esLogger();

} // namespace pellmark
