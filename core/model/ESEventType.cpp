/*
 * Maps each event type to its statistics text, to its user-facing label, and to the file operation
 * it is judged as.
 */
#include "core/model/ESEventType.hpp"

namespace pellmark {

std::string_view technicalName(ESEventType type) {
    switch (type) {
    case ESEventType::authOpen: return "AUTH_OPEN";
    case ESEventType::authExec: return "AUTH_EXEC";
    case ESEventType::notifyWrite: return "NOTIFY_WRITE";
    case ESEventType::authUnlink: return "AUTH_UNLINK";
    case ESEventType::authRename: return "AUTH_RENAME";
    case ESEventType::authSuspendDenied: return "AUTH_PROC_SUSPEND_DENIED";
    }
    // Reached only for a value outside the enumerators, such as one cast from an unlisted number;
    // the result is then an empty view.
    return {};
}

std::string_view displayName(ESEventType type) {
    switch (type) {
    case ESEventType::authOpen: return "Open";
    case ESEventType::authExec: return "Execute";
    case ESEventType::notifyWrite: return "Write";
    case ESEventType::authUnlink: return "Delete";
    case ESEventType::authRename: return "Rename";
    case ESEventType::authSuspendDenied: return "Suspend Blocked";
    }
    return {};
}

FileOperation fileOperation(ESEventType type) {
    // Every type other than an open maps to write, including the write notification and the denied
    // suspend; a newly added type lands here too unless this test is widened.
    return type == ESEventType::authOpen ? FileOperation::read : FileOperation::write;
}

} // namespace pellmark
