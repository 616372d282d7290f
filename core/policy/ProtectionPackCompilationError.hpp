// The one way compiling a protection pack fails: the target path implies no
// home directory for the pack (it lacks the pack's suffix or base).
#pragma once

#include <stdexcept>
#include <string>

namespace pellmark {

class ProtectionPackCompilationError : public std::runtime_error {
public:
    enum class Kind { unmaterializableTargetPath };

    static ProtectionPackCompilationError unmaterializableTargetPath(std::string targetPath);

    Kind kind() const { return kind_; }
    // The target path exactly as the caller passed it.
    const std::string& targetPath() const { return targetPath_; }

    friend bool operator==(const ProtectionPackCompilationError& a, const ProtectionPackCompilationError& b) {
        return a.kind_ == b.kind_ && a.targetPath_ == b.targetPath_;
    }

private:
    ProtectionPackCompilationError(Kind kind, std::string targetPath);

    Kind kind_;
    std::string targetPath_;
};

} // namespace pellmark
