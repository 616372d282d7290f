// How an error object travels as one argument of a reply: a dictionary
// with the keys "domain" (text), "code" (integer) and "userInfo"
// (dictionary). Absent means no error.
#pragma once

#include <optional>

#include "core/model/ErrorObject.hpp"
#include "platform/ipc/IpcArgument.hpp"

namespace pellmark {

IpcArgument errorObjectArgument(const std::optional<ErrorObject>& error);
// No value for an absent argument, and for a dictionary without a text
// domain or an integer code (a missing user information reads as empty).
std::optional<ErrorObject> errorObjectFromArgument(const IpcArgument& argument);

} // namespace pellmark
