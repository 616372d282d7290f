#include "xpc/rules/RegexTextIndex.hpp"

#include <algorithm>
#include <cstring>

#include "core/policy/PlainTextRegex.hpp"

namespace pellmark {

RegexTextIndex::Piece RegexTextIndex::pieceAt(std::string_view text, std::size_t at) {
    Piece piece = 0;
    std::memcpy(&piece, text.data() + at, pieceLength);
    return piece;
}

std::size_t RegexTextIndex::filterBit(Piece piece) {
    // The top bits of a multiplicative hash.
    return static_cast<std::uint32_t>(piece * 0x9E3779B1u) >> 20;
}

RegexTextIndex::RegexTextIndex(std::vector<Entry> entries) : entries_(std::move(entries)) {
    // How many texts hold each piece.
    std::unordered_map<Piece, std::uint32_t> holders;
    std::vector<Piece> pieces;
    const auto piecesOf = [&](const std::string& text) {
        pieces.clear();
        for (std::size_t at = 0; at + pieceLength <= text.size(); ++at) pieces.push_back(pieceAt(text, at));
        std::sort(pieces.begin(), pieces.end());
        pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    };
    for (const Entry& entry : entries_) {
        piecesOf(entry.text);
        for (const Piece piece : pieces) ++holders[piece];
    }
    for (std::uint32_t position = 0; position < entries_.size(); ++position) {
        const std::string& text = entries_[position].text;
        if (text.size() < pieceLength) {
            shortTexts_.push_back(position);
            continue;
        }
        piecesOf(text);
        const Piece rarest =
            *std::min_element(pieces.begin(), pieces.end(), [&](Piece lhs, Piece rhs) { return holders[lhs] < holders[rhs]; });
        byPiece_[rarest].push_back(position);
        pieceFilter_.set(filterBit(rarest));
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
    if (!byPiece_.empty()) {
        for (std::size_t at = 0; at + pieceLength <= path.size(); ++at) {
            const Piece piece = pieceAt(path, at);
            if (!pieceFilter_.test(filterBit(piece))) continue;
            const auto found = byPiece_.find(piece);
            if (found == byPiece_.end()) continue;
            for (const std::uint32_t position : found->second) addIfHeld(position);
        }
    }
    // A piece the path holds twice finds its texts twice.
    std::sort(ranks.begin() + static_cast<std::ptrdiff_t>(first), ranks.end());
    ranks.erase(std::unique(ranks.begin() + static_cast<std::ptrdiff_t>(first), ranks.end()), ranks.end());
}

} // namespace pellmark
