/*
 * Accepts a string as a URL only when every character may appear in a URI reference. A '%' must
 * start a two-hex-digit escape, brackets may appear only inside the authority, and at most one '#'
 * is allowed. A leading scheme, when present, must be well formed. Decoding reads a string and
 * reports an invalid one as corrupted data.
 */
#include "foundation/coding/URL.hpp"

#include "foundation/text/HexString.hpp"

namespace pellmark {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return hexDigitValue(c) >= 0; }

// Unreserved, sub-delimiters and the general delimiters other than the
// brackets, which have a place of their own.
bool isPlainURLCharacter(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '/': case '?': case '#': case '@':
        return true;
    default:
        return false;
    }
}

bool isValidScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front())) return false;
    for (const char c : scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// The authority runs from a leading "//" up to the next "/", "?" or "#".
std::pair<std::size_t, std::size_t> authorityRange(std::string_view text, std::size_t afterScheme) {
    if (text.substr(afterScheme, 2) != "//") return {std::string_view::npos, std::string_view::npos};
    const std::size_t begin = afterScheme + 2;
    const std::size_t end = text.find_first_of("/?#", begin);
    return {begin, end == std::string_view::npos ? text.size() : end};
}

bool isValidReference(std::string_view text) {
    if (text.empty()) return false;

    std::size_t afterScheme = 0;
    const std::size_t colon = text.find(':');
    // A colon ends a scheme only if it comes before any '/', '?' or '#'; in "a/b:c" it lies in the
    // path, so the reference has no scheme.
    if (colon != std::string_view::npos && colon < text.find_first_of("/?#")) {
        if (!isValidScheme(text.substr(0, colon))) return false;
        afterScheme = colon + 1;
    }
    const auto [authorityBegin, authorityEnd] = authorityRange(text, afterScheme);

    bool seenFragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must exist before the end, so a trailing "%4" fails.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
        } else if (c == '[' || c == ']') {
            if (authorityBegin == std::string_view::npos || i < authorityBegin || i >= authorityEnd) return false;
        } else if (c == '#') {
            if (seenFragment) return false;
            seenFragment = true;
        } else if (!isPlainURLCharacter(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<URL> URL::fromString(std::string_view text) {
    if (!isValidReference(text)) return std::nullopt;
    return URL(std::string(text));
}

URL Codable<URL>::decode(const ValueDecoder& decoder) {
    // The decoded string must pass the same check as fromString.
    if (auto url = URL::fromString(decoder.decodeString())) return *std::move(url);
    decoder.failCorrupted("Invalid URL string.");
}

} // namespace pellmark
