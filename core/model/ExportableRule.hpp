// The portable form of one user rule: only what the user edits (editing
// identity, target, operation, action, signing category). Id, source,
// alert mode and dates are made afresh when the rule is read in again.
#pragma once

#include <string>

#include "foundation/coding/Codable.hpp"
#include "core/model/Rule.hpp"

namespace pellmark {

struct ExportableRule {
    IdentityTier identityTier = IdentityTier::path;
    std::string identityValue;
    PathPattern targetPattern;
    FileOperation operation = FileOperation::any;
    Decision action;
    SigningCategory signingCategory = SigningCategory::any;

    // Throws RulesExportError for a rule that would not come back applying
    // to the same processes: the portable form holds one editing identity
    // (an exact signing identifier, a team, a certificate hash or a process
    // glob), so a code hash, a signing-identifier pattern or a process
    // expression cannot travel in it.
    static ExportableRule fromRule(const Rule& rule);

    // A new user rule with a fresh random id, no alert, and the current
    // time as both creation and change time.
    Rule toRule() const;

    bool operator==(const ExportableRule&) const = default;
};

template <>
struct Codable<ExportableRule> {
    static Value encode(const ExportableRule& rule);
    static ExportableRule decode(const ValueDecoder& decoder);
};

} // namespace pellmark
