/*
 * Escapes outside text for LIKE and GLOB one byte at a time. Only the listed special characters
 * change, and every other byte, including multibyte UTF-8, is copied as it is.
 */
#include "daemon/database/SqlPatterns.hpp"

#include <algorithm>

namespace pellmark::SqlPatterns {

std::string likeEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // For example, "a_b%" becomes "a\_b\%".
        if (c == '\\' || c == '%' || c == '_') escaped += likeEscape;
        escaped += c;
    }
    return escaped;
}

std::string globEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '*' || c == '?' || c == '[') {
            escaped += '[';
            escaped += c;
            escaped += ']';
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Escaping first keeps wildcards in the prefix literal: "/tmp/a*" gives "/tmp/a[*]*".
std::string globPrefixPattern(std::string_view prefix) { return globEscaped(prefix) + "*"; }

std::string_view literalPrefixOfGlob(std::string_view glob) {
    return glob.substr(0, std::min(glob.find_first_of("*?["), glob.size()));
}

} // namespace pellmark::SqlPatterns
