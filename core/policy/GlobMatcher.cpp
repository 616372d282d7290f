#include "core/policy/GlobMatcher.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/policy/CompiledGlob.hpp"
#include "foundation/text/GraphemeClusters.hpp"
#include "foundation/text/UnicodeNormalization.hpp"

namespace pellmark::GlobMatcher {

namespace {

// A glob as its characters, which are views into its text. Characters,
// not bytes: a "*" that carries a combining mark is no wildcard. Most globs
// have one character per byte and need no list of them.
class GlobCharacters {
public:
    explicit GlobCharacters(std::string_view glob) : glob_(glob), bytewise_(isOneCharacterPerByte(glob)) {
        if (!bytewise_) characters_ = graphemeClusters(glob);
    }

    std::size_t size() const { return bytewise_ ? glob_.size() : characters_.size(); }
    std::string_view operator[](std::size_t i) const { return bytewise_ ? glob_.substr(i, 1) : characters_[i]; }

    bool contains(std::string_view character, std::size_t from = 0, std::size_t to = static_cast<std::size_t>(-1)) const {
        const std::size_t end = std::min(to, size());
        for (std::size_t i = std::min(from, size()); i < end; ++i) {
            if (is(i, character)) return true;
        }
        return false;
    }

    // Whether the characters from `at` on are `expected`, one by one.
    bool hasAt(std::size_t at, std::initializer_list<std::string_view> expected) const {
        if (at + expected.size() > size()) return false;
        for (const std::string_view character : expected) {
            if (!is(at++, character)) return false;
        }
        return true;
    }
    bool endsWith(std::initializer_list<std::string_view> expected) const {
        return expected.size() <= size() && hasAt(size() - expected.size(), expected);
    }

    // The text before, and from, the character at `i`.
    std::string head(std::size_t i) const { return std::string(glob_.substr(0, offset(i))); }
    std::string tail(std::size_t i) const { return std::string(glob_.substr(offset(i))); }

private:
    // The symbols asked about are single bytes: those compare without a
    // call, which a glob's compilation makes many of.
    bool is(std::size_t i, std::string_view character) const {
        const std::string_view own = (*this)[i];
        if (character.size() == 1) return own.size() == 1 && own[0] == character[0];
        return own == character;
    }

    std::size_t offset(std::size_t i) const {
        return i < size() ? static_cast<std::size_t>((*this)[i].data() - glob_.data()) : glob_.size();
    }

    std::string_view glob_;
    bool bytewise_;
    std::vector<std::string_view> characters_;
};

bool isRegexSyntax(char c) { return c != '\0' && std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos; }

// A character that stands for itself. One that carries marks on a symbol
// of the expression syntax ("*" with an accent) must still be literal.
void appendLiteral(std::string& out, std::string_view character) {
    if (character.size() == 1) {
        out += character;
        return;
    }
    for (char c : character) {
        if (isRegexSyntax(c)) out += '\\';
        out += c;
    }
}

std::string translate(const GlobCharacters& glob) {
    std::string out = "^";
    bool inBracket = false;
    for (std::size_t i = 0; i < glob.size(); ++i) {
        const std::string_view c = glob[i];
        if (inBracket) {
            out += c;
            if (c == "]") {
                inBracket = false;
            } else if (c == "\\" && i + 1 < glob.size()) {
                out += glob[++i];
            }
        } else if (c == "*") {
            if (i + 1 < glob.size() && glob[i + 1] == "*") {
                out += ".*";
                ++i;
            } else {
                out += "[^/]*";
            }
        } else if (c == "?") {
            out += "[^/]";
        } else if (c == "[") {
            out += '[';
            inBracket = true;
        } else if (c == ".") {
            out += "\\.";
        } else if (c.size() == 1 && std::string_view("^$+{}|()\\").find(c[0]) != std::string_view::npos) {
            out += '\\';
            out += c;
        } else {
            appendLiteral(out, c);
        }
    }
    return out + "$";
}

// The prefix or suffix test for the usual shapes of glob, or nothing.
std::optional<CompiledPattern> fastForm(std::string_view text, const GlobCharacters& glob) {
    const std::size_t n = glob.size();
    if (n == 1 && glob[0] == "*") return CompiledPattern::any();
    if (!glob.contains("*") && !glob.contains("?")) return CompiledPattern::exact(std::string(text));
    if (glob.contains("?") || glob.contains("[")) return std::nullopt;
    if (glob.hasAt(0, {"*", "."}) && !glob.contains("*", 2)) return CompiledPattern::extensionSuffix(glob.tail(1));
    if (glob.endsWith({"/", "*", "*"}) && !glob.contains("*", 0, n - 3)) {
        return CompiledPattern::recursivePrefix(glob.head(n - 2));
    }
    if (glob.endsWith({"/", "*"}) && !glob.contains("*", 0, n - 2)) {
        return CompiledPattern::directoryPrefix(glob.head(n - 1));
    }
    if (glob.hasAt(0, {"*", "/"}) && !glob.contains("*", 2)) return CompiledPattern::filename(glob.tail(1));
    if (glob.hasAt(0, {"*", "*", "/"}) && !glob.contains("*", 2)) return CompiledPattern::filename(glob.tail(2));

    std::size_t star = 0;
    while (glob[star] != "*") ++star;
    std::size_t run = 0;
    while (star + run < n && glob[star + run] == "*") ++run;
    if (run > 2 || glob.contains("*", star + run)) return std::nullopt;
    if (run == 1) return CompiledPattern::componentWildcard(glob.head(star), glob.tail(star + run));
    return CompiledPattern::recursiveWildcard(glob.head(star), glob.tail(star + run));
}

// The pattern's own text as an exact path when it does not compile.
CompiledPattern compileText(std::string_view pattern, bool isRegex) {
    const std::string text = precomposedNFC(pattern);
    if (isRegex) {
        if (auto compiled = CompiledRegex::compile(text, false, CompiledRegex::Mode::search)) {
            return CompiledPattern::regex(std::move(compiled));
        }
        return CompiledPattern::exact(text);
    }
    const GlobCharacters glob(text);
    if (std::optional<CompiledPattern> fast = fastForm(text, glob)) return std::move(*fast);
    if (std::optional<CompiledGlob> compiled = CompiledGlob::compile(text)) {
        return CompiledPattern::glob(text, std::make_shared<const CompiledGlob>(std::move(*compiled)));
    }
    return CompiledPattern::exact(text);
}

} // namespace

std::string globToRegex(std::string_view pattern) { return translate(GlobCharacters(pattern)); }

bool matches(std::string_view glob, std::string_view path) {
    if (glob.empty()) return false;
    const std::string text = precomposedNFC(glob);
    const GlobCharacters characters(text);
    if (!characters.contains("*") && !characters.contains("?") && !characters.contains("[")) return text == path;
    const std::optional<CompiledGlob> compiled = CompiledGlob::compile(text);
    return compiled && compiled->matches(path);
}

bool matchesRegex(std::string_view pattern, std::string_view path) {
    const auto expression = CompiledRegex::compile(precomposedNFC(pattern), false, CompiledRegex::Mode::search);
    return expression && expression->matches(path);
}

bool globCovers(std::string_view widerGlob, std::string_view narrowerGlob) {
    if (widerGlob == narrowerGlob) return false;
    std::string_view remainder = narrowerGlob;
    bool coversChildren = false;
    if (hasCharacterSuffix(remainder, "/**")) {
        remainder.remove_suffix(3);
        coversChildren = true;
    } else if (hasCharacterSuffix(remainder, "/*")) {
        remainder.remove_suffix(2);
        coversChildren = true;
    }
    if (remainder.empty()) return false;
    // A glob ending in "**" that matches a path matches everything below it
    // too; any other glob may match the remainder and none of its children
    // ("/a/*" matches "/a/b" but not "/a/b/c").
    if (coversChildren && !hasCharacterSuffix(widerGlob, "**")) return false;
    return matches(widerGlob, remainder);
}

CompiledPattern compilePathPattern(const PathPattern& pattern) {
    switch (pattern.kind()) {
    case PathPattern::Kind::any: return CompiledPattern::any();
    case PathPattern::Kind::glob: return compileText(pattern.pattern(), false);
    case PathPattern::Kind::regex: return compileText(pattern.pattern(), true);
    }
    return CompiledPattern::any();
}

CompiledPattern compilePattern(std::string_view pattern, bool isRegex) { return compileText(pattern, isRegex); }

bool matchesCompiled(const CompiledPattern& pattern, std::string_view path) { return pattern.matches(path); }

} // namespace pellmark::GlobMatcher
