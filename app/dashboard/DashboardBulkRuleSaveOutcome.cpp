/*
 * Tallies per-rule save results into created and merged counts and formats the messages shown
 * after a bulk save.
 */
#include "app/dashboard/DashboardBulkRuleSaveOutcome.hpp"

namespace pellmark {

namespace {

const char* ruleWord(std::int64_t count) { return count == 1 ? "rule" : "rules"; }

} // namespace

DashboardBulkRuleSaveOutcome DashboardBulkRuleSaveOutcome::fromResults(std::int64_t requested,
                                                                       const std::vector<AddRuleResult>& results) {
    DashboardBulkRuleSaveOutcome outcome{.requestedCount = requested};
    // Each merged result counts as merged and every other one as created. The requested count
    // comes from the caller, so fewer results than requested show up as failures.
    for (const auto& result : results) ++(result.wasMerged() ? outcome.mergedCount : outcome.createdCount);
    return outcome;
}

std::string DashboardBulkRuleSaveOutcome::successSummary() const {
    // E.g. 2 created and 1 merged give "Saved 3 rules (2 created, 1 merged).".
    return "Saved " + std::to_string(savedCount()) + " " + ruleWord(savedCount()) + " (" + std::to_string(createdCount) +
           " created, " + std::to_string(mergedCount) + " merged).";
}

std::string DashboardBulkRuleSaveOutcome::partialSummary() const {
    // The noun follows the requested count, e.g. "Saved 1 of 2 rules.".
    return "Saved " + std::to_string(savedCount()) + " of " + std::to_string(requestedCount) + " " +
           ruleWord(requestedCount) + ".";
}

} // namespace pellmark
