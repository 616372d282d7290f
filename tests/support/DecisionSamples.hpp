// The two deferred decisions the tests of decisions, filters, statistics and
// the extension's answers all start from.
#pragma once

#include "core/model/Decision.hpp"

namespace pellmark::testing {

inline const Decision deferredAllow = Decision::deferred(ImmediateAction::allow);
inline const Decision deferredDeny = Decision::deferred(ImmediateAction::deny);

} // namespace pellmark::testing
