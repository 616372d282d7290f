// A rule as every decision maker sees it: which processes (one identity
// constraint), which files, which operations, what to decide, where it came
// from, which signer classes it admits and whether a match raises an alert.
// Also the precedence arithmetic that picks the winner among several
// applicable rules.
#pragma once

#include <optional>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "core/model/Decision.hpp"
#include "core/model/EditingIdentity.hpp"
#include "core/model/FileOperation.hpp"
#include "core/model/PathPattern.hpp"
#include "core/model/RuleAlertMode.hpp"
#include "core/model/RulePrecedence.hpp"
#include "core/model/RuleSource.hpp"
#include "core/model/SigningCategory.hpp"
#include "core/model/SigningIdMatch.hpp"

namespace pellmark {

struct Rule {
    UUID id;
    // Identity fields, from the most to the least specific; only the first
    // present one counts for the tier. The record enforces no invariant.
    std::optional<Bytes> matchCdhash;
    std::optional<Bytes> matchBinaryHash;
    std::optional<SigningIdMatch> signingIdMatch;
    std::optional<std::string> matchTeamId;
    std::optional<Bytes> matchCertificateHash;
    // `any` when the rule does not constrain the executable path.
    PathPattern processPattern;
    PathPattern targetPattern;
    FileOperation operation = FileOperation::any;
    Decision action;
    RuleSource source = RuleSource::user;
    SigningCategory signingCategory = SigningCategory::any;
    RuleAlertMode alertMode = RuleAlertMode::none;
    Date createdAt;
    Date updatedAt;

    // A rule from its editing identity. The tier fills exactly one of
    // matchTeamId, signingIdMatch (always exact), matchCertificateHash and
    // processPattern; a path value of "*" is every process, and an
    // application bundle path (ending in ".app") covers the bundle's content.
    static Rule fromIdentity(const UUID& id, IdentityTier identityTier, const std::string& identityValue,
                             PathPattern targetPattern, FileOperation operation, Decision action, RuleSource source,
                             SigningCategory signingCategory, RuleAlertMode alertMode, Date createdAt, Date updatedAt);

    // The process pattern a path-tier identity value stands for.
    static PathPattern processPatternForPath(const std::string& value);

    // The editing identity of the rule, the inverse of fromIdentity as far
    // as it goes. Code-directory and binary hashes are no editing identity.
    EditingIdentity deriveIdentity() const;

    // 1 (cdhash) to 6 (process pattern) by the first present identity
    // field, 0 for none; presence alone counts, empty values included.
    int matchTier() const;

    // Names no process: no identity field and the process pattern `any`. An
    // empty team identifier counts as absent. A certificate hash counts when
    // present even if empty, since an empty one matches no process at all.
    bool isGlobal() const;

    // Identity, target, operation and signing-category parts added up; the
    // higher, the more specific.
    int specificityScore() const;

    // The values its precedence is decided by; a precomputed score is used
    // as given.
    RulePrecedence precedence(std::optional<int> specificityScore = {}) const;

    // Whether `lhs` takes precedence over `than` (RulePrecedence): higher
    // score, then a user rule over any other source, then the earlier
    // creation. A strict weak ordering; precomputed scores are used as
    // given.
    static bool hasHigherPriority(const Rule& lhs, const Rule& than, std::optional<int> lhsSpecificityScore = {},
                                  std::optional<int> rhsSpecificityScore = {});

    bool operator==(const Rule&) const = default;
};

template <>
struct Codable<Rule> {
    static Value encode(const Rule& rule);
    static Rule decode(const ValueDecoder& decoder);
};

} // namespace pellmark
