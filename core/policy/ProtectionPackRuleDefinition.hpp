// One rule of a protection pack before it is bound to a home directory.
#pragma once

#include <string>

#include "core/policy/ProtectionPackPreviewRuleRow.hpp"

namespace pellmark {

struct ProtectionPackRuleDefinition {
    // Unique within the pack; enters the compiled rule's identifier.
    std::string id;
    std::string title;
    Decision action = Decision::allow();
    FileOperation operation = FileOperation::any;
    // A glob; may start at the home directory ("~").
    std::string targetPath;
    IdentityTier identityTier = IdentityTier::path;
    // With the tier `path`, "*" is every process.
    std::string identityValue;
    SigningCategory signingCategory = SigningCategory::any;
    RuleAlertMode defaultAlertMode = RuleAlertMode::none;

    ProtectionPackPreviewRuleRow previewRow() const;

    bool operator==(const ProtectionPackRuleDefinition&) const = default;
};

} // namespace pellmark
