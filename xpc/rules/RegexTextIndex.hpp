// The rules whose target is a plain-text expression (PlainTextRegex), found
// by the text every path they match must hold. Each text is filed under one
// of its four-byte pieces, the one fewest other texts share; a path looks
// up each of its own pieces and keeps the rules whose whole text it holds.
// Texts shorter than a piece are tested against every path, which is still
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

    static constexpr std::size_t pieceLength = 4;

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
    using Piece = std::uint32_t;

    static Piece pieceAt(std::string_view text, std::size_t at);
    // A cheap first test before the table: most pieces of a path are in no
    // text at all.
    static std::size_t filterBit(Piece piece);

    std::vector<Entry> entries_;
    // Piece to positions in entries_, rising.
    std::unordered_map<Piece, std::vector<std::uint32_t>> byPiece_;
    std::vector<std::uint32_t> shortTexts_;
    std::bitset<4096> pieceFilter_;
};

} // namespace pellmark
