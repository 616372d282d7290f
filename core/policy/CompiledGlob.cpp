#include "core/policy/CompiledGlob.hpp"

#include <unicode/utf8.h>

#include "foundation/text/GraphemeClusters.hpp"
#include "foundation/text/Utf8.hpp"

namespace pellmark {

namespace {

// The character at `at`, which moves past it. A byte that starts no
// well-formed sequence is a character of its own, the lone surrogate that
// stands for it (escapedUnit), which no well-formed text holds: it equals
// only the same byte, in the glob and in the path alike.
char32_t decodeAt(std::string_view text, std::size_t& at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto offset = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(bytes, offset, static_cast<std::int32_t>(text.size()), c);
    if (c < 0) return escapedUnit(text[at++]);
    at = static_cast<std::size_t>(offset);
    return static_cast<char32_t>(c);
}

} // namespace

void CompiledGlob::appendLiterals(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        tokens_.push_back({Token::Kind::literal, decodeAt(text, at)});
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
    // A trailing "**" takes whatever is left of the path.
    compiled.settled_ = static_cast<std::uint32_t>(compiled.tokens_.size());
    if (!compiled.tokens_.empty() && compiled.tokens_.back().kind == Token::Kind::doubleStar) --compiled.settled_;
    return compiled;
}

bool CompiledGlob::isStar(std::uint32_t state) const {
    return state < tokens_.size() &&
           (tokens_[state].kind == Token::Kind::star || tokens_[state].kind == Token::Kind::doubleStar);
}

void CompiledGlob::reach(std::vector<std::uint32_t>& states, std::uint32_t state) const {
    // Callers reach states in rising order, and a state reached with the
    // stars after it brings a contiguous run: one not above the last
    // state is in that run already, with all it skips to.
    if (!states.empty() && state <= states.back()) return;
    states.push_back(state);
    while (isStar(state)) states.push_back(++state);
}

bool CompiledGlob::accepts(const Token& token, char32_t character) const {
    switch (token.kind) {
    case Token::Kind::literal: return character == token.value;
    case Token::Kind::anyCharacter:
    case Token::Kind::star: return character != U'/';
    case Token::Kind::characterClass: return classes_[token.value].contains(character);
    case Token::Kind::doubleStar: return true;
    }
    return false;
}

bool CompiledGlob::matches(std::string_view path) const {
    // The states reached, in rising order: state i means the path read so
    // far is matched by the first i tokens. Buffers of the thread, so that
    // matching does not allocate.
    thread_local std::vector<std::uint32_t> currentBuffer;
    thread_local std::vector<std::uint32_t> nextBuffer;
    std::vector<std::uint32_t>& current = currentBuffer;
    std::vector<std::uint32_t>& next = nextBuffer;
    const auto end = static_cast<std::uint32_t>(tokens_.size());
    current.clear();
    reach(current, 0);
    for (std::size_t at = 0; at < path.size();) {
        const char32_t character = decodeAt(path, at);
        next.clear();
        for (const std::uint32_t state : current) {
            if (state == end || !accepts(tokens_[state], character)) continue;
            // A star stays where it is; every other token is passed.
            reach(next, isStar(state) ? state : state + 1);
        }
        if (next.empty()) return false;
        if (next.back() == end && next.size() > 1 && next[next.size() - 2] == settled_) return true;
        current.swap(next);
    }
    return current.back() == end;
}

} // namespace pellmark
