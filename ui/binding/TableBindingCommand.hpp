// What the view layer is told to do with its table.
#pragma once

#include "ui/binding/TableRowDiff.hpp"

#include <cstdint>
#include <string>

namespace pellmark {

struct TableBindingCommand {
    enum class Kind { applyDiff, showError, updateQueueBadge, syncData, reloadVisual, showSpinner, hideSpinner, hideError };

    Kind kind = Kind::syncData;
    TableRowDiff diff;       // applyDiff only
    std::string message;     // showError only
    std::int64_t count = 0;  // updateQueueBadge only; 0 hides the badge

    static TableBindingCommand applyDiff(TableRowDiff diff) { return {Kind::applyDiff, std::move(diff), {}, 0}; }
    static TableBindingCommand showError(std::string message) { return {Kind::showError, {}, std::move(message), 0}; }
    static TableBindingCommand updateQueueBadge(std::int64_t count) { return {Kind::updateQueueBadge, {}, {}, count}; }
    static TableBindingCommand of(Kind kind) { return {kind, {}, {}, 0}; }

    friend bool operator==(const TableBindingCommand&, const TableBindingCommand&) = default;
};

} // namespace pellmark
