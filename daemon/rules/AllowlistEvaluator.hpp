// The processes that must never be blocked, kept in four tiers and asked in
// a fixed order: binary hash, certificate hash, team identifier, path
// prefix. The first entry that matches wins, so an earlier tier always
// beats a later one. Entries marked immutable come only with the initial
// set and can never be removed. Nothing in the daemon asks it yet: the
// extension decides from the rule set the daemon pushes.
//
// Hashes compare without regard to case and team identifiers exactly. Path
// prefixes compare case-sensitively, as Linux names files: an entry for
// /home/A must not cover /home/a, another user's folder or file.
//
// One lock guards every tier and is held for each whole operation.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/model/AllowlistRule.hpp"

namespace pellmark {

class AllowlistEvaluator final {
public:
    // Immutable entries are accepted here, and only here.
    explicit AllowlistEvaluator(const std::vector<AllowlistRule>& rules = {});
    AllowlistEvaluator(const AllowlistEvaluator&) = delete;
    AllowlistEvaluator& operator=(const AllowlistEvaluator&) = delete;

    // The entry that allowlists the process, if any. Only the given
    // identifiers are tried; the path always is, after normalisation on
    // both sides. A prefix covers itself and what lies below it ("/home/a"
    // covers "/home/a/x", not "/home/ab"); "/" covers every path.
    std::optional<AllowlistRule> evaluate(const std::optional<std::string>& binaryHash,
                                          const std::optional<std::string>& certificateHash,
                                          const std::optional<std::string>& teamID, const std::string& path) const;

    // Throws AllowlistEvaluatorError::cannotAddImmutableRule for an
    // immutable entry. Duplicate ids and identifiers are accepted.
    void add(const AllowlistRule& rule);
    // The first entry with the id, in tier order, taken out; none when no
    // entry has it. Throws AllowlistEvaluatorError::cannotRemoveImmutableRule
    // and keeps the entry when it is immutable.
    std::optional<AllowlistRule> remove(const UUID& id);

    // Every entry, tier after tier, each tier in insertion order.
    std::vector<AllowlistRule> allRules() const;

private:
    struct State {
        std::vector<AllowlistRule> binaryHashRules;
        std::vector<AllowlistRule> certHashRules;
        std::vector<AllowlistRule> teamIDRules;
        std::vector<AllowlistRule> pathPrefixRules;

        std::vector<AllowlistRule>& tierOf(const AllowlistRule& rule);
    };

    mutable std::mutex lock_;
    State state_; // guarded by lock_
};

} // namespace pellmark
