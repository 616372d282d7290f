// The last error of an extension request, as the manager republishes it.
// A failed deactivation has its own case and text ("Deactivation failed:
// ..."), not the activation's.
#pragma once

#include <stdexcept>
#include <string>

namespace pellmark {

class ExtensionManagerError : public std::runtime_error {
public:
    enum class Kind {
        activationFailed,
        deactivationFailed,
        needsUserApproval,
        extensionNotFound,
        unknownResult,
        alreadyActivated,
        activationInProgress,
    };

    // `payload` is used by the two failure cases only.
    explicit ExtensionManagerError(Kind kind, std::string payload = {});

    Kind kind() const noexcept { return kind_; }
    const std::string& payload() const noexcept { return payload_; }

    friend bool operator==(const ExtensionManagerError& a, const ExtensionManagerError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    Kind kind_;
    std::string payload_;
};

} // namespace pellmark
