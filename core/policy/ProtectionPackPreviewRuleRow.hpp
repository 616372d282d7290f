// What the application shows of one pack rule before the pack is applied.
#pragma once

#include <string>

#include "core/model/Decision.hpp"
#include "core/model/FileOperation.hpp"
#include "core/model/IdentityTier.hpp"
#include "core/model/RuleAlertMode.hpp"
#include "core/model/SigningCategory.hpp"

namespace pellmark {

struct ProtectionPackPreviewRuleRow {
    std::string id;
    std::string title;
    Decision action = Decision::allow();
    FileOperation operation = FileOperation::any;
    // As written in the catalogue, "~" not expanded.
    std::string targetPath;
    IdentityTier identityTier = IdentityTier::path;
    std::string identityValue;
    // "Signing ID: com.example.tool", "Process Path: *", ...
    std::string identitySummary;
    SigningCategory signingCategory = SigningCategory::any;
    RuleAlertMode defaultAlertMode = RuleAlertMode::none;

    bool operator==(const ProtectionPackPreviewRuleRow&) const = default;
};

} // namespace pellmark
