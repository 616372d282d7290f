// The effective policy: every rule in force, with where it came from. The
// user's path rules come first, in the store's order, then the rules of
// each applied protection pack, oldest pack first, compiled afresh from the
// built-in catalogue on every call (nothing is cached).
//
// A pack that cannot be used (no longer in the catalogue, a target it
// cannot be applied at, a failed compilation) never fails an operation: it
// is left out with an error line, and its rules are not enforced. The
// audit at start-up makes such packs visible once per start.
//
// No mutable state: copies share the stores, and any number of operations
// may run at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/policy/EffectivePolicyEntry.hpp"
#include "daemon/database/AppliedProtectionPackRepository.hpp"
#include "daemon/database/PathRuleRepository.hpp"

namespace pellmark::log {
class Logger;
}

namespace pellmark {

class EffectivePolicyBuilder {
public:
    EffectivePolicyBuilder(std::shared_ptr<const PathRuleRepository> pathRuleRepository,
                           std::shared_ptr<const AppliedProtectionPackRepository> appliedProtectionPackRepository);

    // With a home directory, only the packs applied at their target for
    // that home count (the policy of one user); without one, every stored
    // pack does (the policy the extension enforces). Throws the stores'
    // DatabaseError; no partial result.
    std::vector<EffectivePolicyEntry> build(const std::optional<std::string>& homeDirectory) const;

    // The entry of one rule: a path rule's without reading any pack (the
    // home directory then plays no part), else the first compiled pack rule
    // with the id. Pack rules have name-based ids, so an id reported for one
    // is found again while its pack stays applied at the same target.
    // Throws the stores' DatabaseError.
    std::optional<EffectivePolicyEntry> entry(const UUID& ruleID,
                                              const std::optional<std::string>& homeDirectory) const;

    // Logs every stored pack the catalogue no longer knows or that fails to
    // compile; never throws, writes nothing.
    void auditStoredPacks() const noexcept;

private:
    std::vector<AppliedProtectionPack> packsServing(const std::optional<std::string>& homeDirectory) const;

    std::shared_ptr<const PathRuleRepository> pathRuleRepository_;
    std::shared_ptr<const AppliedProtectionPackRepository> appliedProtectionPackRepository_;
    const log::Logger* logger_;
};

} // namespace pellmark
