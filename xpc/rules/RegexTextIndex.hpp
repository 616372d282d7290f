// The rules whose target is a plain-text expression (PlainTextRegex), found
// by the text every path they match must hold. Each text is filed under one
// of its grams (its stretches of four bytes), the one fewest other texts
// share; a path looks up each of its own grams and keeps the rules whose
// whole text it holds.
// Texts shorter than a gram are tested against every path, which is still
// a byte search rather than a run of the expression.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pellmark {

class RegexTextIndex {
public:
    struct Entry {
        std::uint32_t rank;
        std::string text;
    };

    static constexpr std::size_t gramLength = 4;

    RegexTextIndex() = default;
    // Entries in rising rank order.
    explicit RegexTextIndex(std::vector<Entry> entries);

    // Appends to `ranks` the ranks of the expressions that may match
    // `path`, rising and each once: those whose text the path holds, or
    // every one when the path is too long for a plain expression to be
    // sure of finishing in time.
    void collect(std::string_view path, std::vector<std::uint32_t>& ranks) const;
    bool empty() const { return entries_.empty(); }

private:
    using Gram = std::uint32_t;

    static Gram gramAt(std::string_view text, std::size_t at);
    // A cheap first test before the table: most grams of a path are in no
    // text at all.
    static std::size_t filterBit(Gram gram);

    std::vector<Entry> entries_;
    // Gram to positions in entries_, rising.
    std::unordered_map<Gram, std::vector<std::uint32_t>> byGram_;
    std::vector<std::uint32_t> shortTexts_;
    std::bitset<4096> gramFilter_;
};

} // namespace pellmark
