/*
 * Hands out the ranks of the added lists in rising order, taking the lowest front on each call;
 * the lists are views that shrink as their ranks are used up.
 */
#include "xpc/rules/CandidateMerge.hpp"

#include <algorithm>

namespace pellmark {

void CandidateMerge::clear() {
    lists_.clear();
    buffer_.clear();
}

void CandidateMerge::add(std::span<const std::uint32_t> ranks) {
    if (!ranks.empty()) lists_.push_back(ranks);
}

std::optional<std::uint32_t> CandidateMerge::next() {
    // A handful of lists: a look at each front beats a heap.
    const std::span<const std::uint32_t>* lowest = nullptr;
    for (const auto& list : lists_) {
        if (!list.empty() && (!lowest || list.front() < lowest->front())) lowest = &list;
    }
    if (!lowest) return std::nullopt;
    const std::uint32_t rank = lowest->front();
    // Drops the rank from every list's front, so a rank that appears in two lists comes out only
    // once.
    for (auto& list : lists_) {
        while (!list.empty() && list.front() == rank) list = list.subspan(1);
    }
    return rank;
}

} // namespace pellmark
