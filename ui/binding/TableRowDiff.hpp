// Rows to remove and rows to insert in one change of a table's data. The
// table applies the removals first, then the insertions, in one batch.
#pragma once

#include <set>

namespace pellmark {

struct TableRowDiff {
    std::set<int> insertions;
    std::set<int> removals;

    bool isEmpty() const { return insertions.empty() && removals.empty(); }
    friend bool operator==(const TableRowDiff&, const TableRowDiff&) = default;
};

} // namespace pellmark
