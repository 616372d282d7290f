/*
 * Sorts each rule's target key by kind into lists of ranks, then answers a path by adding to the
 * merge every list its kinds can find for that path.
 */
#include "xpc/rules/RuleTargetIndex.hpp"

namespace pellmark {

RuleTargetIndex::RuleTargetIndex(std::vector<RuleTargetKey> keys) {
    using Kind = RuleTargetKey::Kind;
    std::vector<RankLists::Entry> exactPaths, directories, lastComponents, extensions;
    std::vector<RegexTextIndex::Entry> regexTexts;
    // Ranks are positions in `keys`, so every list receives them rising, as RankLists and
    // RegexTextIndex expect.
    for (std::uint32_t rank = 0; rank < keys.size(); ++rank) {
        RuleTargetKey& key = keys[rank];
        switch (key.kind) {
        case Kind::everyPath: everyPath_.push_back(rank); break;
        case Kind::exactPath: exactPaths.emplace_back(key.text, rank); break;
        case Kind::directory: directories.emplace_back(key.text, rank); break;
        case Kind::lastComponent: lastComponents.emplace_back(key.text, rank); break;
        case Kind::extension: extensions.emplace_back(key.text, rank); break;
        // The expression's text is moved into the index; the other kinds keep views into texts the
        // caller keeps alive.
        case Kind::regexText: regexTexts.push_back({rank, std::move(key.regexText)}); break;
        }
    }
    exactPaths_ = RankLists(exactPaths);
    directories_ = RankLists(directories);
    lastComponents_ = RankLists(lastComponents);
    extensions_ = RankLists(extensions);
    regexTexts_ = RegexTextIndex(std::move(regexTexts));
}

void RuleTargetIndex::collect(std::string_view path, CandidateMerge& merge) const {
    merge.add(everyPath_);
    if (!exactPaths_.empty()) merge.add(exactPaths_.find(path));
    if (!directories_.empty()) {
        // Each head of the path up to a "/", as long as some key is that long.
        for (std::size_t slash = path.find('/'); slash < directories_.longestKey(); slash = path.find('/', slash + 1)) {
            merge.add(directories_.find(path.substr(0, slash + 1)));
        }
    }
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is looked up.
    if (!lastComponents_.empty()) merge.add(lastComponents_.find(path.substr(path.rfind('/') + 1)));
    if (const std::size_t dot = path.rfind('.'); dot != std::string_view::npos && !extensions_.empty()) {
        // The key is everything after the last dot, wherever that dot lies in the path.
        merge.add(extensions_.find(path.substr(dot + 1)));
    }
    if (!regexTexts_.empty()) {
        std::vector<std::uint32_t>& ranks = merge.buffer();
        // RegexTextIndex::collect sorts and makes unique only what it appends to this buffer.
        regexTexts_.collect(path, ranks);
        merge.add(ranks);
    }
}

} // namespace pellmark
