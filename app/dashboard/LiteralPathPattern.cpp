/*
 * Turns a recorded path into a pattern that matches only that path. A path with no `*`, `?` or `[`
 * is already literal as a glob and is used as is. Otherwise it becomes an anchored regular
 * expression in which every byte except ASCII letters, digits and `/` is backslash-escaped.
 */
#include "app/dashboard/LiteralPathPattern.hpp"

#include <string>

namespace pellmark {

namespace {

// Bytes from 0x80 up are left bare, so multi-byte UTF-8 characters reach the expression whole.
std::string escaped(std::string_view path) {
    std::string expression;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           c == '/';
        if (!plain) expression += '\\';
        expression += c;
    }
    return expression;
}

} // namespace

bool hasGlobWildcards(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

PathPattern literalPathPattern(std::string_view path) {
    if (!hasGlobWildcards(path)) return PathPattern::glob(std::string(path));
    return PathPattern::regex("^" + escaped(path) + "$");
}

PathPattern literalFolderPattern(std::string_view folder) {
    if (!hasGlobWildcards(folder)) return PathPattern::glob(std::string(folder) + "/**");
    return PathPattern::regex("^" + escaped(folder) + "/.*$");
}

} // namespace pellmark
