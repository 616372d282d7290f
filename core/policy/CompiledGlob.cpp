#include "core/policy/CompiledGlob.hpp"

#include <unicode/utf8.h>

#include <algorithm>

#include "core/text/GraphemeClusters.hpp"

namespace pellmark {

namespace {

struct Decoded {
    char32_t character;
    bool wellFormed;
};

// The character at `at`, which moves past it; an ill-formed sequence is
// taken as far as it goes (at least one byte).
Decoded decodeAt(std::string_view text, std::size_t& at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto offset = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(bytes, offset, static_cast<std::int32_t>(text.size()), c);
    at = static_cast<std::size_t>(offset);
    if (c < 0) return {0xFFFD, false};
    return {static_cast<char32_t>(c), true};
}

} // namespace

void CompiledGlob::appendLiterals(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        tokens_.push_back({Token::Kind::literal, decodeAt(text, at).character});
    }
}

void CompiledGlob::appendStar() {
    // "**" crosses "/"; a third "*" adds nothing to it.
    if (!tokens_.empty() && (tokens_.back().kind == Token::Kind::star || tokens_.back().kind == Token::Kind::doubleStar)) {
        tokens_.back().kind = Token::Kind::doubleStar;
        return;
    }
    tokens_.push_back({Token::Kind::star});
}

std::optional<CompiledGlob> CompiledGlob::compile(std::string_view glob) {
    CompiledGlob compiled;
    // Characters, not bytes: a "*" that carries a combining mark is no
    // wildcard. A class, though, ends where ICU ends it; what is left of
    // a character it ends inside is literal.
    std::size_t resume = 0;
    for (const std::string_view character : graphemeClusters(glob)) {
        const auto offset = static_cast<std::size_t>(character.data() - glob.data());
        const std::size_t end = offset + character.size();
        if (end <= resume) continue;
        if (offset < resume) {
            compiled.appendLiterals(glob.substr(resume, end - resume));
        } else if (character == "*") {
            compiled.appendStar();
        } else if (character == "?") {
            compiled.tokens_.push_back({Token::Kind::anyCharacter});
        } else if (character == "[") {
            const std::optional<std::size_t> length = GlobCharacterClass::extent(glob.substr(offset));
            if (!length) return std::nullopt;
            std::optional<GlobCharacterClass> set = GlobCharacterClass::compile(glob.substr(offset, *length));
            if (!set) return std::nullopt;
            compiled.tokens_.push_back({Token::Kind::characterClass, static_cast<char32_t>(compiled.classes_.size())});
            compiled.classes_.push_back(std::move(*set));
            resume = offset + *length;
            continue;
        } else {
            compiled.appendLiterals(character);
        }
        resume = end;
    }
    return compiled;
}

void CompiledGlob::skipStars(std::vector<std::uint8_t>& reached) const {
    // In order, so that a run of stars is crossed in one pass.
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        const Token::Kind kind = tokens_[i].kind;
        if (reached[i] && (kind == Token::Kind::star || kind == Token::Kind::doubleStar)) reached[i + 1] = 1;
    }
}

bool CompiledGlob::accepts(const Token& token, char32_t character, bool wellFormed) const {
    switch (token.kind) {
    case Token::Kind::literal: return wellFormed && character == token.value;
    case Token::Kind::anyCharacter:
    case Token::Kind::star: return character != U'/';
    case Token::Kind::characterClass: return classes_[token.value].contains(character);
    case Token::Kind::doubleStar: return true;
    }
    return false;
}

bool CompiledGlob::matches(std::string_view path) const {
    const std::size_t count = tokens_.size();
    // reached[i]: the path read so far can be matched by the first i
    // tokens. Buffers of the thread, so that matching does not allocate.
    thread_local std::vector<std::uint8_t> reached;
    thread_local std::vector<std::uint8_t> next;
    reached.assign(count + 1, 0);
    next.resize(count + 1);
    reached[0] = 1;
    skipStars(reached);
    for (std::size_t at = 0; at < path.size();) {
        const Decoded decoded = decodeAt(path, at);
        bool any = false;
        std::fill(next.begin(), next.end(), 0);
        for (std::size_t i = 0; i < count; ++i) {
            if (!reached[i] || !accepts(tokens_[i], decoded.character, decoded.wellFormed)) continue;
            // A star stays where it is; every other token is passed.
            const Token::Kind kind = tokens_[i].kind;
            next[kind == Token::Kind::star || kind == Token::Kind::doubleStar ? i : i + 1] = 1;
            any = true;
        }
        if (!any) return false;
        skipStars(next);
        reached.swap(next);
    }
    return reached[count] != 0;
}

} // namespace pellmark
