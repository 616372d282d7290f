// Two small algorithms over sequences: the most frequent element, and the
// elements with distinct keys.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pellmark {

// The element that occurs most often; no value for an empty sequence. Of
// elements that occur equally often, the one met first in the sequence wins,
// so the answer does not depend on hashing.
template <std::ranges::input_range Range>
std::optional<std::ranges::range_value_t<Range>> mostFrequent(Range&& range) {
    using Element = std::ranges::range_value_t<Range>;
    struct Tally {
        std::int64_t count = 0;
        std::int64_t firstSeen = 0;
    };
    std::unordered_map<Element, Tally> tallies;
    std::int64_t position = 0;
    for (auto&& element : range) {
        auto [entry, inserted] = tallies.try_emplace(element, Tally{0, position});
        ++entry->second.count;
        ++position;
    }
    const std::pair<const Element, Tally>* best = nullptr;
    for (const auto& entry : tallies) {
        if (!best || entry.second.count > best->second.count ||
            (entry.second.count == best->second.count && entry.second.firstSeen < best->second.firstSeen)) {
            best = &entry;
        }
    }
    if (!best) return std::nullopt;
    return best->first;
}

// The elements in input order, keeping for each distinct key (what `key`
// reads from the element: a member pointer or any function) the first
// element that has it.
template <std::ranges::input_range Range, class Key>
std::vector<std::ranges::range_value_t<Range>> uniqued(Range&& range, Key key) {
    using KeyValue = std::decay_t<std::invoke_result_t<Key&, const std::ranges::range_value_t<Range>&>>;
    std::unordered_set<KeyValue> seen;
    std::vector<std::ranges::range_value_t<Range>> result;
    for (auto&& element : range) {
        if (seen.insert(std::invoke(key, element)).second) result.push_back(element);
    }
    return result;
}

} // namespace pellmark
