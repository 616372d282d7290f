/*
 * Builds the error. Its message names the target path, and it keeps the kind and the path
 * unchanged so callers can inspect and compare them.
 */
#include "core/policy/ProtectionPackCompilationError.hpp"

namespace pellmark {

ProtectionPackCompilationError::ProtectionPackCompilationError(Kind kind, std::string targetPath)
    : std::runtime_error("The protection pack cannot be applied at " + targetPath), kind_(kind),
      targetPath_(std::move(targetPath)) {}

ProtectionPackCompilationError ProtectionPackCompilationError::unmaterializableTargetPath(std::string targetPath) {
    return {Kind::unmaterializableTargetPath, std::move(targetPath)};
}

} // namespace pellmark
