// Glob and regular-expression matching of paths, and the compilation of a
// rule's path pattern into the fast form the extension matches per event.
//
// Two kinds of matching that are not interchangeable:
//   - matches / matchesRegex / globCovers: the glob syntax taken literally;
//     used by the rule editor, the daemon's rule engine and the
//     bulk-decision sheet.
//   - compilePathPattern + matchesCompiled: a path-suffix meaning for globs
//     such as "*.pem" or "**/id_rsa"; used on every decision.
// Both are case-sensitive: Linux file names are, and a rule that folded
// case would reach files it does not name. Neither normalises paths:
// callers pass what PathNormalizer made of them. Pattern texts are composed
// to NFC when compiled, like the paths they meet.
//
// Globs are matched by CompiledGlob, in time linear in the path, never by a
// regular expression; only a user's regular expression goes to ICU, and
// only it can run out of time (see MatchOutcome).
//
// Glob syntax: "**" any text ("/" included), "*" any text within one
// component, "?" one character other than "/", "[...]" an ICU character
// class copied as written. A backslash is an ordinary character.
#pragma once

#include <string>
#include <string_view>

#include "core/model/PathPattern.hpp"
#include "core/policy/CompiledPattern.hpp"

namespace pellmark::GlobMatcher {

// The anchored ICU expression of a glob: "^" ... "$", matched with "."
// taking line terminators too. Globs are no longer matched through it; it
// remains the plain statement of what a glob means.
std::string globToRegex(std::string_view pattern);

// The empty glob matches nothing; a glob without "*", "?" or "[" only the
// identical text; otherwise it must match the whole path (a glob whose
// class does not compile matches nothing).
bool matches(std::string_view glob, std::string_view path);

// A match anywhere in the path; an expression that does not compile, or
// that runs out of time, matches nothing.
bool matchesRegex(std::string_view pattern, std::string_view path);

// Whether every path the narrower glob matches is matched by the wider one,
// as far as a cheap test can tell (it may miss a cover, it never claims a
// false one for the usual shapes): the narrower glob loses a trailing "/**"
// or "/*" and the wider one must match what is left. Only a recursive glob
// (ending in "**") covers what lies below that remainder. Equal globs, and
// "/*" or "/**" as the narrower one, give false.
bool globCovers(std::string_view widerGlob, std::string_view narrowerGlob);

// Never fails: `any` gives `any`; an expression or a glob that does not
// compile gives `exact` with its text.
CompiledPattern compilePathPattern(const PathPattern& pattern);
CompiledPattern compilePattern(std::string_view pattern, bool isRegex);

bool matchesCompiled(const CompiledPattern& pattern, std::string_view path);

} // namespace pellmark::GlobMatcher
