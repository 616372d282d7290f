// The daemon's only way into `path_rules`: user rules, the seeded
// self-protection rules and rules of any other source, converted between
// their rows and PathRule. Each operation is one read or one write
// transaction; rows that do not convert are left out of lists and not found
// by lookups. No cache, no lock and no log of its own; copies are
// interchangeable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/model/PathRule.hpp"
#include "daemon/database/DatabaseManager.hpp"

namespace pellmark {

class PathRuleRepository {
public:
    // `clock` gives the time `migrateRulesIdentity` stamps.
    explicit PathRuleRepository(std::shared_ptr<DatabaseManager> databaseManager,
                                std::function<Date()> clock = Date::now);

    // In the table's natural order.
    std::vector<PathRule> fetchAll() const;
    // The rules of one profile, or with no profile those bound to none.
    std::vector<PathRule> fetchRules(const std::optional<UUID>& profileID) const;
    std::set<UUID> fetchProfileIDsInUse() const;
    std::optional<PathRule> fetch(const UUID& id) const;

    // Inserts, then updates, then deletes, in one transaction: the first
    // failure (an id inserted twice, an update of a missing row) undoes all.
    // Deleting a missing row is no failure; duplicate ids are deleted once.
    void applyBatch(const std::vector<PathRule>& inserting, const std::vector<PathRule>& updating,
                    const std::vector<UUID>& deletingIDs) const;
    // Rewrites every column of the rule's row; the row must exist.
    void update(const PathRule& rule) const;
    // Whether a row was deleted; a missing row is no failure.
    bool deleteRule(const UUID& id) const;
    // Gives every rule of the profile this identity and the current time as
    // `updated_at`, whatever its source; returns how many rules changed.
    std::int64_t migrateRulesIdentity(const UUID& profileID, IdentityTier identityTier,
                                      const std::string& identityValue) const;

    // Most specific first, then the oldest; equal rules keep their order.
    std::vector<PathRule> fetchAllBySpecificity() const;
    std::vector<PathRule> fetchGlobalRules() const;
    // Fails on an existing id; the list form stores all or nothing.
    void insert(const PathRule& rule) const;
    void insert(const std::vector<PathRule>& rules) const;
    void deleteRules(const UUID& profileID) const;

private:
    std::shared_ptr<DatabaseManager> databaseManager_;
    std::function<Date()> clock_;
};

} // namespace pellmark
