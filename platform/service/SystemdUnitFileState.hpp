// What systemd's unit file state (GetUnitFileState) means for the
// application: enabled and its relatives are registered, disabled is not,
// masked needs an administrator, and a state it cannot place is unknown.
#pragma once

#include <string_view>

#include "platform/service/ServiceRegistrationStatus.hpp"

namespace pellmark {

ServiceRegistrationStatus statusForUnitFileState(std::string_view state);

} // namespace pellmark
