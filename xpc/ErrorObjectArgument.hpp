// How an error object crosses a connection: one optional dictionary
// argument {"domain": text, "code": integer, "userInfo": dictionary}.
// Absent means no error.
#pragma once

#include <optional>

#include "core/model/ErrorObject.hpp"
#include "platform/ipc/IpcArgument.hpp"

namespace pellmark {

IpcArgument errorArgument(const std::optional<ErrorObject>& error);

// nullopt for an absent argument. A present dictionary that lacks a field
// still names an error: the missing domain is empty, the code 0.
std::optional<ErrorObject> errorObjectFrom(const IpcArgument& argument);

} // namespace pellmark
