// A glob compiled to a row of tokens and matched by running the automaton
// of that row over the path once, keeping the set of tokens reached so far.
// The work is at most the path's length times the glob's; nothing
// backtracks and no time limit is needed, so a glob always has an answer.
//
// The glob syntax: "**" any text, "/" included; "*" any text within one
// path component; "?" one character other than "/"; "[...]" one character
// of an ICU set; every other character stands for itself (a backslash
// too). The whole path must match, and a line terminator in a path is an
// ordinary character. Matching is case-sensitive, byte for byte on the
// composed (NFC) text, and a character is one code point: "?" takes "e"
// and leaves a combining mark after it to the rest of the glob. A byte that
// is not part of well-formed UTF-8 is one character that "?", "*" and "**"
// take and no literal equals; a class sees it as U+FFFD.
//
// Immutable once compiled: any number of threads may match at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/policy/GlobCharacterClass.hpp"

namespace pellmark {

class CompiledGlob {
public:
    // `glob` as written; the caller composes it. None when a "[" opens a
    // class that never closes or that ICU does not accept.
    static std::optional<CompiledGlob> compile(std::string_view glob);

    bool matches(std::string_view path) const;

private:
    struct Token {
        enum class Kind : std::uint8_t { literal, anyCharacter, characterClass, star, doubleStar };
        Kind kind;
        // The code point of a literal, the index into classes_ of a class.
        char32_t value = 0;
    };

    CompiledGlob() = default;
    void appendLiterals(std::string_view text);
    void appendStar();
    bool isStar(std::uint32_t state) const;
    // Adds `state` to `states`, and every state that the stars from it on
    // let the automaton skip to.
    void reach(std::vector<std::uint32_t>& states, std::uint32_t state) const;
    bool accepts(const Token& token, char32_t character) const;

    std::vector<Token> tokens_;
    std::vector<GlobCharacterClass> classes_;
    // The state from which the rest of any path matches: that of a trailing
    // "**", or the end when there is none.
    std::uint32_t settled_ = 0;
};

} // namespace pellmark
