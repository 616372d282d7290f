// Lists of rule ranks under text keys, built once: for each key the ranks
// of the rules filed under it, in rising order. The keys are views into
// texts the owner keeps (the compiled patterns), and all lists share one
// array, so a key costs one table entry and a rule one number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pellmark {

class RankLists {
public:
    using Entry = std::pair<std::string_view, std::uint32_t>;

    RankLists() = default;
    // (key, rank) entries; each key's ranks in the order of the entries,
    // which should be rising.
    explicit RankLists(const std::vector<Entry>& entries);

    // The ranks under `key`, rising; empty when there are none.
    std::span<const std::uint32_t> find(std::string_view key) const;
    bool empty() const { return ranks_.empty(); }
    // The longest key: no longer text need be looked up.
    std::size_t longestKey() const { return longestKey_; }

private:
    struct Range {
        std::uint32_t begin;
        std::uint32_t size;
    };

    std::vector<std::uint32_t> ranks_;
    std::unordered_map<std::string_view, Range> ranges_;
    std::size_t longestKey_ = 0;
};

} // namespace pellmark
