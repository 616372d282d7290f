// What saving a batch of rules from the dashboard came to, with the texts
// that tell the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/AddRuleResult.hpp"

namespace pellmark {

struct DashboardBulkRuleSaveOutcome {
    std::int64_t requestedCount = 0;
    std::int64_t createdCount = 0;
    std::int64_t mergedCount = 0;
    // Set when the whole batch failed.
    std::optional<std::string> failureMessage;

    static DashboardBulkRuleSaveOutcome fromResults(std::int64_t requested, const std::vector<AddRuleResult>& results);
    static DashboardBulkRuleSaveOutcome failed(std::int64_t requested, std::string message) {
        return {requested, 0, 0, std::move(message)};
    }

    std::int64_t savedCount() const { return createdCount + mergedCount; }
    std::int64_t failedCount() const { return requestedCount > savedCount() ? requestedCount - savedCount() : 0; }
    bool isEmpty() const { return requestedCount == 0; }
    bool isFailure() const { return failureMessage.has_value() || (requestedCount >= 1 && savedCount() == 0); }
    bool isCompleteSuccess() const {
        return requestedCount >= 1 && savedCount() == requestedCount && !failureMessage;
    }
    std::string successSummary() const;
    std::string partialSummary() const;
    bool operator==(const DashboardBulkRuleSaveOutcome&) const = default;
};

} // namespace pellmark
