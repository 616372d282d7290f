// An application identity seen without a profile: what its first
// observation said, for the profile the next flush creates.
#pragma once

#include <optional>
#include <string>

#include "core/policy/SignatureValidationResult.hpp"

namespace pellmark {

struct PendingDiscovery {
    std::string processPath;
    std::optional<SignatureValidationResult> observedSignatureResult;

    bool operator==(const PendingDiscovery&) const = default;
};

} // namespace pellmark
