// The per-rule alert overrides: whether matches of one rule, named by its
// reference, raise alerts regardless of the rule's own mode. Classification
// reads the table with its own statement; this store is the plain
// read-and-write access to it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/model/RuleAlertMode.hpp"
#include "core/model/RuleReference.hpp"
#include "daemon/database/DatabaseManager.hpp"

namespace pellmark {

class RuleAlertOverrideRepository {
public:
    explicit RuleAlertOverrideRepository(std::shared_ptr<DatabaseManager> databaseManager,
                                         std::function<Date()> clock = Date::now);

    // The stored mode; nothing without a row or for a text that is no mode.
    std::optional<RuleAlertMode> alertMode(const RuleReference& reference) const;
    // Updates the reference's row, or inserts it.
    void setAlertMode(RuleAlertMode mode, const RuleReference& reference) const;

private:
    const std::shared_ptr<DatabaseManager> databaseManager_;
    const std::function<Date()> clock_;
};

} // namespace pellmark
