/*
 * Files each plain-text expression's text under one of its four-byte grams, the one the fewest
 * texts share, and answers a path by looking up every gram the path holds, then confirming the
 * whole text with a byte search. The constructor's first pass counts holders per gram so that its
 * second pass can pick each text's rarest gram. collect relies on the bit filter and the table
 * built there.
 */
#include "xpc/rules/RegexTextIndex.hpp"

#include <algorithm>
#include <cstring>

#include "core/policy/PlainTextRegex.hpp"

namespace pellmark {

// Reads four bytes at `at` as one number; the caller keeps `at + gramLength` within the text. Byte
// order never matters, since texts and paths are read alike.
RegexTextIndex::Gram RegexTextIndex::gramAt(std::string_view text, std::size_t at) {
    Gram gram = 0;
    std::memcpy(&gram, text.data() + at, gramLength);
    return gram;
}

// A 32-bit product shifted right by 20 leaves 12 bits, 0 to 4095, one bit of gramFilter_.
std::size_t RegexTextIndex::filterBit(Gram gram) {
    // The top bits of a multiplicative hash.
    return static_cast<std::uint32_t>(gram * 0x9E3779B1u) >> 20;
}

RegexTextIndex::RegexTextIndex(std::vector<Entry> entries) : entries_(std::move(entries)) {
    // How many texts hold each gram.
    std::unordered_map<Gram, std::uint32_t> holders;
    std::vector<Gram> grams;
    // Sorted and made unique, so a text holding a gram twice counts once as its holder.
    const auto gramsOf = [&](const std::string& text) {
        grams.clear();
        for (std::size_t at = 0; at + gramLength <= text.size(); ++at) grams.push_back(gramAt(text, at));
        std::sort(grams.begin(), grams.end());
        grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    };
    for (const Entry& entry : entries_) {
        gramsOf(entry.text);
        for (const Gram gram : grams) ++holders[gram];
    }
    for (std::uint32_t position = 0; position < entries_.size(); ++position) {
        const std::string& text = entries_[position].text;
        if (text.size() < gramLength) {
            shortTexts_.push_back(position);
            continue;
        }
        gramsOf(text);
        // Ties go to the smallest gram, the first minimum of the sorted list; holders already has
        // every gram, so [] adds none.
        const Gram rarest =
            *std::min_element(grams.begin(), grams.end(), [&](Gram lhs, Gram rhs) { return holders[lhs] < holders[rhs]; });
        byGram_[rarest].push_back(position);
        gramFilter_.set(filterBit(rarest));
    }
}

void RegexTextIndex::collect(std::string_view path, std::vector<std::uint32_t>& ranks) const {
    const std::size_t first = ranks.size();
    if (path.size() > PlainTextRegex::maxPathLengthWithinTimeLimit) {
        for (const Entry& entry : entries_) ranks.push_back(entry.rank);
        return;
    }
    const auto addIfHeld = [&](std::uint32_t position) {
        const Entry& entry = entries_[position];
        if (path.find(entry.text) != std::string_view::npos) ranks.push_back(entry.rank);
    };
    for (const std::uint32_t position : shortTexts_) addIfHeld(position);
    if (!byGram_.empty()) {
        for (std::size_t at = 0; at + gramLength <= path.size(); ++at) {
            const Gram gram = gramAt(path, at);
            if (!gramFilter_.test(filterBit(gram))) continue;
            const auto found = byGram_.find(gram);
            if (found == byGram_.end()) continue;
            for (const std::uint32_t position : found->second) addIfHeld(position);
        }
    }
    // A gram the path holds twice finds its texts twice.
    std::sort(ranks.begin() + static_cast<std::ptrdiff_t>(first), ranks.end());
    // Only the ranks appended by this call are sorted and made unique; whatever `ranks` held
    // before is left as it was.
    ranks.erase(std::unique(ranks.begin() + static_cast<std::ptrdiff_t>(first), ranks.end()), ranks.end());
}

} // namespace pellmark
