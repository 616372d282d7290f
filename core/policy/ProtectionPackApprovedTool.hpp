// A tool that keeps access to the files a protection pack guards.
#pragma once

#include <string>

#include "core/model/IdentityTier.hpp"
#include "core/model/SigningCategory.hpp"

namespace pellmark {

struct ProtectionPackApprovedTool {
    // First part of the identifiers of the rule definitions made for the tool.
    std::string id;
    // Also the title of those allow rules.
    std::string title;
    // For display only; the rules recognise the tool by its identity.
    std::string executablePath;
    IdentityTier identityTier = IdentityTier::signingID;
    std::string identityValue;
    SigningCategory signingCategory = SigningCategory::any;

    bool operator==(const ProtectionPackApprovedTool&) const = default;
};

} // namespace pellmark
