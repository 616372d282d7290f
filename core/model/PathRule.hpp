// A user rule as it is edited and stored: bound to an application profile
// or to none, naming the accessing application by an editing identity
// instead of the match fields of Rule. Profiles list their rules most
// specific first, which is this record's ordering.
#pragma once

#include <compare>
#include <optional>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"
#include "foundation/coding/UUID.hpp"
#include "core/model/Rule.hpp"

namespace pellmark {

struct PathRule {
    UUID id;
    // Absent for a global rule.
    std::optional<UUID> profileID;
    PathPattern targetPattern;
    FileOperation operation = FileOperation::any;
    Decision action;
    RuleSource source = RuleSource::user;
    SigningCategory signingCategory = SigningCategory::any;
    IdentityTier identityTier = IdentityTier::path;
    // "*" with the path tier names every process.
    std::string identityValue;
    RuleAlertMode alertMode = RuleAlertMode::none;
    Date createdAt;
    Date updatedAt;

    // The rule's editing identity replaces its match fields; code-directory
    // and binary hashes are no editing identity and are not kept.
    static PathRule fromRule(const Rule& rule, std::optional<UUID> profileID);
    // The profile is dropped: a Rule knows none.
    Rule toRule() const;

    // Same profile, identity, target, action, operation and signing
    // category; id, source, alert mode and dates do not count.
    bool isDuplicate(const PathRule& of) const;

    // No profile. (Rule::isGlobal is a different test, on match fields.)
    bool isGlobal() const { return !profileID; }

    int pathSpecificityScore() const;
    int operationSpecificityScore() const { return operation == FileOperation::any ? 0 : 10; }
    // Every profile rule ranks before every global rule.
    int scopeSpecificityScore() const { return profileID ? 100 : 0; }
    int specificityScore() const {
        return pathSpecificityScore() + operationSpecificityScore() + scopeSpecificityScore();
    }

    bool operator==(const PathRule&) const = default;
    // Higher score first, then the older rule; equal scores and creation
    // times are equivalent.
    friend std::weak_ordering operator<=>(const PathRule& lhs, const PathRule& rhs);
};

template <>
struct Codable<PathRule> {
    static Value encode(const PathRule& rule);
    static PathRule decode(const ValueDecoder& decoder);
};

} // namespace pellmark
