/*
 * Builds the two stock errors, each pairing its code with a fixed description.
 */
#include "platform/ipc/IpcError.hpp"

namespace pellmark {

IpcError IpcError::interrupted() { return {Code::interrupted, "The connection to the peer was interrupted"}; }

IpcError IpcError::invalidated() { return {Code::invalidated, "The connection is invalid"}; }

} // namespace pellmark
