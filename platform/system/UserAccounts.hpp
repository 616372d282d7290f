// The password and group databases, read with the reentrant calls (the
// daemon asks from several threads at once) and buffers grown until an
// entry fits.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace pellmark {

// The home directory of the user, as the password database has it; none
// when the user has no entry (or the entry no directory).
std::optional<std::string> homeDirectoryOfUser(uid_t uid);

// The id of the group with that name, if it exists.
std::optional<gid_t> groupNamed(const std::string& name);

// Whether the user belongs to the group, as primary or supplementary
// group. A user without a password entry belongs to none.
bool userBelongsToGroup(uid_t uid, gid_t group);

} // namespace pellmark
