// One pushed rule with everything an evaluation needs precomputed: its
// tier, its specificity score and its compiled target, process and
// signing-identifier patterns. Compiled facts belong to the rule itself, not
// to its identifier, so two pushed rules that share an identifier never
// borrow each other's patterns.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/model/Rule.hpp"
#include "core/policy/CompiledPattern.hpp"
#include "core/policy/CompiledSigningIdPattern.hpp"
#include "core/policy/MatchOutcome.hpp"
#include "xpc/rules/EvaluationContext.hpp"
#include "xpc/rules/RuleFacts.hpp"

namespace pellmark {

struct CompiledRule {
    // Identity tiers, from the most specific: 1 cdhash, 2 binary hash,
    // 3 signing identifier, 4 team identifier (an empty one counts),
    // 5 certificate hash, 6 none (path rules and global rules).
    static constexpr int tierCount = 6;
    static constexpr int pathTier = 6;

    RuleFacts rule;
    int tier = pathTier;
    int specificityScore = 0;
    bool isGlobal = false;
    // Absent for the target `any`.
    std::optional<GlobMatcher::CompiledPattern> targetPattern;
    // A process pattern as pushed (the fast paths go by its text) and
    // compiled.
    struct ProcessPattern {
        PathPattern pattern;
        GlobMatcher::CompiledPattern compiled;
    };

    // Only tier-6 rules whose process pattern is not `any`. Few rules have
    // either of these two: they live on the heap, not in every rule, which
    // keeps a rule set of many path rules small.
    std::unique_ptr<const ProcessPattern> processPattern;
    // Only signing-identifier patterns that compile.
    std::unique_ptr<const CompiledSigningIdPattern> signingIdPattern;

    // `specificityScore` when the caller has worked it out already.
    static CompiledRule compile(Rule rule, std::optional<int> specificityScore = std::nullopt);
    static int tierOf(const Rule& rule);

    // The first identity field the rule sets decides, the others are
    // ignored; a rule with none tests its process pattern. `timedOut` only
    // from a process pattern that is a user's regular expression.
    MatchOutcome matchIdentity(const EvaluationContext& context) const;
    MatchOutcome matchProcessPath(std::string_view processPath) const;
    MatchOutcome matchTarget(std::string_view targetPath) const;
    // Identity, then target: `noMatch` if either fails, else `timedOut` if
    // either ran out of time.
    MatchOutcome match(const EvaluationContext& context) const;

    // What a rule whose match ran out of time is taken to do: it applies
    // only when it denies at once (a deferred denial included). A deny rule
    // that stopped applying would let the access through; an allowing rule
    // that applied would let through what a lower rule or the default might
    // deny. Either way a time-out never widens access.
    bool appliesWhenUndecided() const { return rule.action.isDeniedOutcome(); }
    bool targetIsAny() const { return rule.targetIsAny; }
    // The rule's operation is `any` or the access's own.
    bool appliesToOperation(FileOperation operation) const;
};

} // namespace pellmark
