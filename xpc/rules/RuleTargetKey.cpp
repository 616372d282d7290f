#include "xpc/rules/RuleTargetKey.hpp"

#include "core/policy/PlainTextRegex.hpp"

namespace pellmark {

namespace {

using Kind = RuleTargetKey::Kind;

RuleTargetKey key(Kind kind, std::string_view text = {}) { return RuleTargetKey{kind, text, {}}; }

// A tail the path must end with, filed by its last component or, without a
// "/", by its extension.
std::optional<RuleTargetKey> tailKey(std::string_view tail) {
    if (const std::size_t slash = tail.rfind('/'); slash != std::string_view::npos) {
        return key(Kind::lastComponent, tail.substr(slash + 1));
    }
    if (const std::size_t dot = tail.rfind('.'); dot != std::string_view::npos) {
        return key(Kind::extension, tail.substr(dot + 1));
    }
    return std::nullopt;
}

// A pattern matching the paths that start with `head` and end with `tail`.
// The head's directories narrow down best, unless they are the root alone,
// which every path starts with.
RuleTargetKey headAndTailKey(std::string_view head, std::string_view tail) {
    const std::string_view directory = head.substr(0, head.rfind('/') + 1);
    if (directory.size() > 1) return key(Kind::directory, directory);
    if (std::optional<RuleTargetKey> byTail = tailKey(tail)) return *byTail;
    if (!directory.empty()) return key(Kind::directory, directory);
    return key(Kind::everyPath);
}

RuleTargetKey regexKey(const GlobMatcher::CompiledPattern& pattern) {
    const CompiledRegex* expression = pattern.expression();
    if (!expression || expression->caseInsensitive() || expression->mode() != CompiledRegex::Mode::search) {
        return key(Kind::everyPath);
    }
    std::optional<std::string> text = PlainTextRegex::textOf(expression->expression());
    if (!text) return key(Kind::everyPath);
    return RuleTargetKey{Kind::regexText, {}, std::move(*text)};
}

} // namespace

RuleTargetKey RuleTargetKey::of(const std::optional<GlobMatcher::CompiledPattern>& pattern) {
    using Case = GlobMatcher::CompiledPattern::Case;
    if (!pattern) return key(Kind::everyPath);
    const std::string_view text = pattern->text();
    switch (pattern->patternCase()) {
    case Case::exact: return key(Kind::exactPath, text);
    case Case::recursivePrefix:
    case Case::directoryPrefix: return headAndTailKey(text, {});
    case Case::componentWildcard:
    case Case::recursiveWildcard: return headAndTailKey(text, pattern->suffix());
    case Case::extensionSuffix:
    case Case::filename: return headAndTailKey({}, text);
    case Case::glob: {
        // Whatever comes before the first wildcard or class is literal, and
        // so is whatever comes after the last; a "*" that carries a mark is
        // literal too, so cutting at every "*" only shortens the head.
        const std::size_t first = text.find_first_of("*?[");
        const std::size_t last = text.find_last_of("*?[]");
        if (first == std::string_view::npos) return key(Kind::everyPath);
        return headAndTailKey(text.substr(0, first), text.substr(last + 1));
    }
    case Case::regex: return regexKey(*pattern);
    case Case::any: return key(Kind::everyPath);
    }
    return key(Kind::everyPath);
}

} // namespace pellmark
