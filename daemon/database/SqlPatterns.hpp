// Patterns for LIKE and GLOB built from outside text, so that the text is
// matched literally whatever characters it holds. The results are bound as
// statement arguments, never written into statement texts.
//
// LIKE ignores the case of ASCII letters; GLOB compares bytes. Linux paths
// are case-sensitive, so path prefixes use GLOB.
#pragma once

#include <string>
#include <string_view>

namespace pellmark::SqlPatterns {

// The escape character declared with every LIKE that takes these texts.
inline constexpr char likeEscape = '\\';

// Backslash, "%" and "_" preceded by a backslash.
std::string likeEscaped(std::string_view text);

// "*", "?" and "[" each wrapped in a bracket expression ("[*]", "[?]",
// "[[]"), which GLOB reads as that one character.
std::string globEscaped(std::string_view text);

// The GLOB pattern of every text that starts with `prefix`; for the empty
// prefix, "*", which every text matches.
std::string globPrefixPattern(std::string_view prefix);

// The leading part of a glob before its first "*", "?" or "[": every path
// the glob matches starts with it.
std::string_view literalPrefixOfGlob(std::string_view glob);

} // namespace pellmark::SqlPatterns
