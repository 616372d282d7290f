/*
 * Builds and strictly parses the three-line statement text. parse accepts nothing but the header,
 * an identifier line and a sha256 line, in that order, with no bytes after them.
 */
#include "platform/security/SignatureStatement.hpp"

namespace pellmark {

namespace {

constexpr std::string_view header = "tolvane-code-signature 1\n";
constexpr std::string_view identifierKey = "identifier ";
constexpr std::string_view hashKey = "sha256 ";

// The value of "<key><value>\n" at the front of the text, which then moves
// past the line.
std::optional<std::string_view> takeLine(std::string_view& text, std::string_view key) {
    // The key must begin the remaining text. For example, text "identifier a.b\nsha256 …" with key
    // "identifier " gives "a.b" and leaves text at "sha256 …".
    if (!text.starts_with(key)) return std::nullopt;
    const std::size_t end = text.find('\n');
    // A line without its line feed is refused, so a statement missing its final newline does not
    // parse.
    if (end == std::string_view::npos) return std::nullopt;
    // The keys hold no line feed, so end is at least key.size() and the length cannot underflow.
    const std::string_view value = text.substr(key.size(), end - key.size());
    text.remove_prefix(end + 1);
    return value;
}

} // namespace

std::string SignatureStatement::text() const {
    std::string text(header);
    text.append(identifierKey).append(identifier).push_back('\n');
    text.append(hashKey).append(hexText(binaryHash)).push_back('\n');
    return text;
}

std::optional<SignatureStatement> SignatureStatement::parse(std::string_view text) {
    if (!text.starts_with(header)) return std::nullopt;
    text.remove_prefix(header.size());
    const auto identifier = takeLine(text, identifierKey);
    if (!identifier || !isValidIdentifier(*identifier)) return std::nullopt;
    const auto hash = takeLine(text, hashKey);
    // Nothing may follow the hash line.
    if (!hash || !text.empty()) return std::nullopt;
    // Lower case only, so one binary has exactly one statement text.
    if (hash->find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
    const auto digest = digestFromHex<32>(*hash);
    if (!digest) return std::nullopt;
    return SignatureStatement{std::string(*identifier), *digest};
}

bool SignatureStatement::isValidIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > 255) return false;
    for (const char c : identifier) {
        // Any byte outside 0x21 to 0x7E is refused whether char is signed (high bytes are
        // negative, so at most ' ') or unsigned (high bytes are above '~').
        if (c <= ' ' || c > '~' || c == '"' || c == '\\') return false;
    }
    return true;
}

} // namespace pellmark
