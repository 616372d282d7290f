#include "core/policy/PlainTextRegex.hpp"

namespace pellmark {

namespace {

// ICU's operators outside a set; every other ASCII character is literal as
// long as no flag (only reachable through a group) says otherwise.
bool isOperator(char c) { return std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos; }

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// A backslash makes punctuation literal; before a letter or a digit it
// names a class, an anchor, a back reference or a code point.
bool isQuotablePunctuation(char c) {
    return c > ' ' && c < 0x7F && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z');
}

} // namespace

std::optional<std::string> PlainTextRegex::textOf(std::string_view expression) {
    if (expression.starts_with('^')) expression.remove_prefix(1);
    // A trailing "$" that is not itself quoted.
    if (expression.ends_with('$')) {
        std::size_t backslashes = 0;
        while (backslashes + 2 <= expression.size() && expression[expression.size() - 2 - backslashes] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) expression.remove_suffix(1);
    }
    std::string text;
    for (std::size_t at = 0; at < expression.size(); ++at) {
        const char c = expression[at];
        if (!isAscii(c)) return std::nullopt;
        if (c == '\\') {
            if (at + 1 == expression.size() || !isQuotablePunctuation(expression[at + 1])) return std::nullopt;
            text += expression[++at];
        } else if (isOperator(c)) {
            return std::nullopt;
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace pellmark
