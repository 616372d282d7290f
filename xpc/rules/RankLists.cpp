#include "xpc/rules/RankLists.hpp"

#include <algorithm>

namespace pellmark {

RankLists::RankLists(const std::vector<Entry>& entries) {
    // Counted per key first, then each key's ranks put into its own stretch
    // of the shared array in the order of the entries.
    ranges_.reserve(entries.size());
    std::vector<Range*> rangeOfEntry;
    rangeOfEntry.reserve(entries.size());
    for (const auto& [key, rank] : entries) {
        Range& range = ranges_.try_emplace(key, Range{0, 0}).first->second;
        ++range.size;
        rangeOfEntry.push_back(&range);
        longestKey_ = std::max(longestKey_, key.size());
    }
    std::uint32_t begin = 0;
    for (auto& [key, range] : ranges_) {
        range.begin = begin;
        begin += range.size;
        range.size = 0;
    }
    ranks_.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Range& range = *rangeOfEntry[i];
        ranks_[range.begin + range.size++] = entries[i].second;
    }
}

std::span<const std::uint32_t> RankLists::find(std::string_view key) const {
    const auto found = ranges_.find(key);
    if (found == ranges_.end()) return {};
    return std::span<const std::uint32_t>(ranks_).subspan(found->second.begin, found->second.size);
}

} // namespace pellmark
