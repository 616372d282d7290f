/*
 * Builds a definition's display row. Every field is copied unchanged, including the target with
 * "~" unexpanded, and the identity value gets a label for its tier. For example, signingID with
 * "org.debian.curl.curl" shows "Signing ID: org.debian.curl.curl"; a tier not listed in the switch
 * gets no label.
 */
#include "core/policy/ProtectionPackRuleDefinition.hpp"

namespace pellmark {

namespace {

std::string_view identitySummaryPrefix(IdentityTier tier) {
    switch (tier) {
    case IdentityTier::teamID: return "Team ID: ";
    case IdentityTier::signingID: return "Signing ID: ";
    case IdentityTier::certificateHash: return "Certificate Hash: ";
    case IdentityTier::path: return "Process Path: ";
    }
    return {};
}

} // namespace

ProtectionPackPreviewRuleRow ProtectionPackRuleDefinition::previewRow() const {
    return ProtectionPackPreviewRuleRow{
        .id = id,
        .title = title,
        .action = action,
        .operation = operation,
        .targetPath = targetPath,
        .identityTier = identityTier,
        .identityValue = identityValue,
        .identitySummary = std::string(identitySummaryPrefix(identityTier)) + identityValue,
        .signingCategory = signingCategory,
        .defaultAlertMode = defaultAlertMode,
    };
}

} // namespace pellmark
