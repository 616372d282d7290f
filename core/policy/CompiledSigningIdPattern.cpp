/*
 * Turns a signing-identifier pattern into an exact, prefix or suffix test by looking at its first
 * and last grapheme cluster, and matches an identifier with one comparison plus a check that the
 * cut falls between whole characters.
 */
#include "core/policy/CompiledSigningIdPattern.hpp"

#include <algorithm>

#include "foundation/text/GraphemeClusters.hpp"

namespace pellmark {

std::optional<CompiledSigningIdPattern> CompiledSigningIdPattern::compile(std::string_view pattern) {
    // Characters, not bytes: a "*" that carries a combining mark is another
    // character and no wildcard.
    const std::vector<std::string_view> characters = graphemeClusters(pattern);
    if (characters.empty()) return std::nullopt;
    const bool starFirst = characters.front() == "*";
    const bool starLast = characters.back() == "*";
    if (starFirst && starLast) return std::nullopt; // "*" alone included
    // A star anywhere between the first and last character rejects the pattern; with two
    // characters or fewer there is no such position to search.
    if (characters.size() > 2 &&
        std::find(characters.begin() + 1, characters.end() - 1, std::string_view("*")) != characters.end() - 1) {
        return std::nullopt;
    }
    // The star is exactly the one-byte "*" cluster, so dropping one byte removes it:
    // "com.example.*" becomes the prefix "com.example.".
    if (starLast) return prefix(std::string(pattern.substr(0, pattern.size() - 1)));
    if (starFirst) return suffix(std::string(pattern.substr(1)));
    return exact(std::string(pattern));
}

bool CompiledSigningIdPattern::matches(std::string_view signingId) const {
    if (signingId.empty()) return false;
    switch (kind_) {
    case Kind::exact: return signingId == text_;
    case Kind::prefix:
        // The prefix must end where a character of the identifier ends, so it does not match an
        // identifier whose next character extends its last one.
        return signingId.starts_with(text_) && isGraphemeBoundary(signingId, text_.size());
    case Kind::suffix:
        return signingId.ends_with(text_) && isGraphemeBoundary(signingId, signingId.size() - text_.size());
    }
    return false;
}

} // namespace pellmark
