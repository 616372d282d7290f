#include "app/dashboard/LiteralPathPattern.hpp"

#include <string>

namespace pellmark {

PathPattern literalPathPattern(std::string_view path) {
    if (path.find_first_of("*?[") == std::string_view::npos) return PathPattern::glob(std::string(path));
    std::string expression = "^";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           c == '/';
        if (!plain) expression += '\\';
        expression += c;
    }
    expression += '$';
    return PathPattern::regex(std::move(expression));
}

} // namespace pellmark
