// The home directory of the user the process runs as.
#pragma once

#include <optional>
#include <string>

namespace pellmark {

// From the password database entry of the effective user, so that nothing
// in the environment can move it; $HOME only when the user has no entry.
// Read once per process: the user a process runs as does not change. No
// value when neither gives an absolute path.
const std::optional<std::string>& currentUserHomeDirectory();

} // namespace pellmark
