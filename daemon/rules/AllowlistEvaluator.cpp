/*
 * Sorts allowlist entries into four tier vectors and answers lookups by trying the tiers in a
 * fixed order, returning a copy of the first entry that matches. Construction fills the tiers
 * without checks. add and remove change them under lock_ and refuse immutable entries, while
 * evaluate and allRules read under the same lock.
 */
#include "daemon/rules/AllowlistEvaluator.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/policy/PathNormalizer.hpp"
#include "daemon/rules/AllowlistEvaluatorError.hpp"
#include "foundation/text/CaseInsensitive.hpp"

namespace pellmark {

namespace {

// Search is in insertion order, so among duplicate identifiers the earliest added entry wins; null
// when nothing matches.
const AllowlistRule* firstMatching(const std::vector<AllowlistRule>& rules, auto matches) {
    const auto found = std::find_if(rules.begin(), rules.end(), matches);
    return found == rules.end() ? nullptr : &*found;
}

// Both sides normalised. Whole components only, and compared byte for
// byte: Linux names differ by case.
bool coversPath(std::string_view prefix, std::string_view path) {
    // Equal paths and the root match outright.
    if (prefix == "/" || prefix == path) return true;
    if (!path.starts_with(prefix)) return false;
    // Having passed starts_with without being equal, the path is strictly longer, so
    // path[prefix.size()] is in range. Example: "/home/a" covers "/home/a/x" (next byte '/') but
    // not "/home/ab" (next byte 'b').
    return prefix.ends_with('/') || path[prefix.size()] == '/';
}

} // namespace

// Tier chosen from the entry's tier; pathPrefix, and any value outside the enum, fall through to
// the path-prefix vector.
std::vector<AllowlistRule>& AllowlistEvaluator::State::tierOf(const AllowlistRule& rule) {
    switch (rule.tier()) {
    case AllowlistTier::binaryHash:
        return binaryHashRules;
    case AllowlistTier::certificateHash:
        return certHashRules;
    case AllowlistTier::teamID:
        return teamIDRules;
    case AllowlistTier::pathPrefix:
        break;
    }
    return pathPrefixRules;
}

AllowlistEvaluator::AllowlistEvaluator(const std::vector<AllowlistRule>& rules) {
    // No immutability check here, so this is the one way immutable entries enter; each tier keeps
    // the given order.
    for (const AllowlistRule& rule : rules) state_.tierOf(rule).push_back(rule);
}

std::optional<AllowlistRule> AllowlistEvaluator::evaluate(const std::optional<std::string>& binaryHash,
                                                          const std::optional<std::string>& certificateHash,
                                                          const std::optional<std::string>& teamID,
                                                          const std::string& path) const {
    // Held for the whole lookup, path normalisation included, so add and remove cannot change a
    // tier in mid-scan.
    std::lock_guard lock(lock_);
    // The returned matcher refers to the caller's hash string, which lives through the search it
    // is used in.
    const auto sameHash = [](const std::string& hash) {
        return [&hash](const AllowlistRule& rule) { return caseInsensitiveEquals(rule.identifier(), hash); };
    };
    if (binaryHash) {
        if (const auto* rule = firstMatching(state_.binaryHashRules, sameHash(*binaryHash))) return *rule;
    }
    if (certificateHash) {
        if (const auto* rule = firstMatching(state_.certHashRules, sameHash(*certificateHash))) return *rule;
    }
    if (teamID) {
        const auto sameTeam = [&](const AllowlistRule& rule) { return rule.identifier() == *teamID; };
        if (const auto* rule = firstMatching(state_.teamIDRules, sameTeam)) return *rule;
    }
    // The path is normalised once, but each entry's identifier on every comparison, as entries are
    // stored as given.
    const std::string normalizedPath = PathNormalizer::normalize(path);
    const auto covers = [&](const AllowlistRule& rule) {
        return coversPath(PathNormalizer::normalize(rule.identifier()), normalizedPath);
    };
    if (const auto* rule = firstMatching(state_.pathPrefixRules, covers)) return *rule;
    return std::nullopt;
}

void AllowlistEvaluator::add(const AllowlistRule& rule) {
    // Checked before locking, since only the argument is read.
    if (rule.isImmutable()) throw AllowlistEvaluatorError::cannotAddImmutableRule();
    std::lock_guard lock(lock_);
    state_.tierOf(rule).push_back(rule);
}

std::optional<AllowlistRule> AllowlistEvaluator::remove(const UUID& id) {
    std::lock_guard lock(lock_);
    // Same order as evaluate, so an id present in two tiers is taken from the earlier one.
    const std::array tiers{&state_.binaryHashRules, &state_.certHashRules, &state_.teamIDRules,
                           &state_.pathPrefixRules};
    for (std::vector<AllowlistRule>* tier : tiers) {
        const auto found =
            std::find_if(tier->begin(), tier->end(), [&](const AllowlistRule& rule) { return rule.id() == id; });
        if (found == tier->end()) continue;
        // Throwing ends the search with the tier unchanged, even if a mutable entry with that id
        // sits in a later tier.
        if (found->isImmutable()) throw AllowlistEvaluatorError::cannotRemoveImmutableRule();
        // Copied before erase, which invalidates found.
        AllowlistRule removed = *found;
        tier->erase(found);
        return removed;
    }
    return std::nullopt;
}

std::vector<AllowlistRule> AllowlistEvaluator::allRules() const {
    std::lock_guard lock(lock_);
    std::vector<AllowlistRule> all;
    // Concatenated tier by tier, so the result follows tier order, not the order of addition.
    for (const auto* tier :
         {&state_.binaryHashRules, &state_.certHashRules, &state_.teamIDRules, &state_.pathPrefixRules}) {
        all.insert(all.end(), tier->begin(), tier->end());
    }
    return all;
}

} // namespace pellmark
