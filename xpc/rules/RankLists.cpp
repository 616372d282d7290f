#include "xpc/rules/RankLists.hpp"

#include <algorithm>

namespace pellmark {

RankLists::RankLists(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end());
    ranks_.reserve(entries.size());
    for (std::size_t at = 0; at < entries.size();) {
        const std::string_view key = entries[at].first;
        const auto begin = static_cast<std::uint32_t>(ranks_.size());
        for (; at < entries.size() && entries[at].first == key; ++at) ranks_.push_back(entries[at].second);
        ranges_.emplace(key, Range{begin, static_cast<std::uint32_t>(ranks_.size()) - begin});
        longestKey_ = std::max(longestKey_, key.size());
    }
}

std::span<const std::uint32_t> RankLists::find(std::string_view key) const {
    const auto found = ranges_.find(key);
    if (found == ranges_.end()) return {};
    return std::span<const std::uint32_t>(ranks_).subspan(found->second.begin, found->second.size);
}

} // namespace pellmark
