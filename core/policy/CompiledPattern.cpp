/*
 * Builds and runs compiled path patterns. Each factory stores its case with the head and tail back
 * to back. match dispatches on the case to byte comparisons, a shared CompiledGlob or a
 * CompiledRegex, and only the regex case can report a time-out. Equality compares case, texts and
 * regex options. The glob and regex factories set the compiled pointer right after construction;
 * every other case leaves it null.
 */
#include "core/policy/CompiledPattern.hpp"

#include <optional>

#include "foundation/text/GraphemeClusters.hpp"

namespace pellmark::GlobMatcher {

// Members initialise in declaration order: texts_ holds only the head when suffixStart_ and
// textLength_ are taken, and the tail is appended after. A head of "/a/" with a tail of ".pem"
// gives texts_ "/a/.pem" and suffixStart_ 3.
CompiledPattern::CompiledPattern(Case patternCase, std::string text, std::string suffix)
    : texts_(std::move(text)),
      suffixStart_(static_cast<std::uint32_t>(texts_.size())),
      textLength_(static_cast<std::uint32_t>(characterCount(texts_))),
      suffixLength_(static_cast<std::uint32_t>(characterCount(suffix))),
      case_(patternCase) {
    texts_ += suffix;
}

CompiledPattern CompiledPattern::exact(std::string path) { return {Case::exact, std::move(path)}; }
CompiledPattern CompiledPattern::extensionSuffix(std::string suffix) { return {Case::extensionSuffix, std::move(suffix)}; }
CompiledPattern CompiledPattern::recursivePrefix(std::string prefix) { return {Case::recursivePrefix, std::move(prefix)}; }
CompiledPattern CompiledPattern::directoryPrefix(std::string prefix) { return {Case::directoryPrefix, std::move(prefix)}; }
CompiledPattern CompiledPattern::filename(std::string suffix) { return {Case::filename, std::move(suffix)}; }

CompiledPattern CompiledPattern::componentWildcard(std::string prefix, std::string suffix) {
    return {Case::componentWildcard, std::move(prefix), std::move(suffix)};
}

CompiledPattern CompiledPattern::recursiveWildcard(std::string prefix, std::string suffix) {
    return {Case::recursiveWildcard, std::move(prefix), std::move(suffix)};
}

CompiledPattern CompiledPattern::regex(std::shared_ptr<const CompiledRegex> expression) {
    CompiledPattern pattern(Case::regex, {});
    pattern.compiled_ = std::move(expression);
    return pattern;
}

CompiledPattern CompiledPattern::glob(std::string text, std::shared_ptr<const CompiledGlob> glob) {
    CompiledPattern pattern(Case::glob, std::move(text));
    pattern.compiled_ = std::move(glob);
    return pattern;
}

CompiledPattern CompiledPattern::any() { return {Case::any, {}}; }

// Both suffix cases, both prefix cases and both wildcard cases each share one kind; the final
// return is reached only for a value outside the enumerators.
CompiledPatternKind CompiledPattern::kind() const {
    switch (case_) {
    case Case::exact: return CompiledPatternKind::exact;
    case Case::extensionSuffix:
    case Case::filename: return CompiledPatternKind::suffix;
    case Case::recursivePrefix:
    case Case::directoryPrefix: return CompiledPatternKind::prefix;
    case Case::componentWildcard:
    case Case::recursiveWildcard: return CompiledPatternKind::infix;
    case Case::glob: return CompiledPatternKind::glob;
    case Case::regex: return CompiledPatternKind::regex;
    case Case::any: return CompiledPatternKind::any;
    }
    return CompiledPatternKind::any;
}

MatchOutcome CompiledPattern::match(std::string_view path) const {
    if (case_ == Case::regex) {
        const CompiledRegex* regex = expression();
        // A regex case holding no expression counts as no match, not as a time-out.
        return regex ? regex->match(path) : MatchOutcome::noMatch;
    }
    return matchesWithoutExpression(path) ? MatchOutcome::match : MatchOutcome::noMatch;
}

bool CompiledPattern::matchesWithoutExpression(std::string_view path) const {
    const auto noSlash = [](std::string_view text) { return text.find('/') == std::string_view::npos; };
    const std::string_view head = text();
    const std::string_view tail = suffix();
    switch (case_) {
    case Case::exact: return path == head;
    case Case::extensionSuffix:
    // A pure byte test on the tail: a filename tail "/id_rsa" matches "/u/.ssh/id_rsa" but not
    // "/u/x_id_rsa".
    case Case::filename: return path.ends_with(head);
    case Case::recursivePrefix: return path.starts_with(head);
    // With head "/tmp/", the path "/tmp/a" matches and "/tmp/a/b" does not; "/tmp/" itself
    // matches, since the remainder is empty.
    case Case::directoryPrefix: return path.starts_with(head) && noSlash(path.substr(head.size()));
    case Case::componentWildcard:
    case Case::recursiveWildcard: {
        // Head and tail may not overlap.
        if (head.size() + tail.size() > path.size() || !path.starts_with(head) || !path.ends_with(tail)) {
            return false;
        }
        // A component wildcard needs a middle without "/": head "/a/" and tail ".log" match
        // "/a/b.log" but not "/a/b/c.log".
        return case_ == Case::recursiveWildcard ||
               noSlash(path.substr(head.size(), path.size() - head.size() - tail.size()));
    }
    case Case::glob: {
        const CompiledGlob* glob = compiledGlob();
        return glob && glob->matches(path);
    }
    case Case::regex: return false;
    case Case::any: return true;
    }
    return false;
}

// Globs compare by text alone, because expression() is null for them. Regexes compare by
// expression text, case option and mode, so two separate compilations of one expression are equal.
// A regex case whose pointer is null equals only another one with a null pointer.
bool CompiledPattern::operator==(const CompiledPattern& other) const {
    if (case_ != other.case_ || text() != other.text() || suffix() != other.suffix()) return false;
    const CompiledRegex* expression = this->expression();
    const CompiledRegex* otherExpression = other.expression();
    if (!expression || !otherExpression) return expression == otherExpression;
    return expression->expression() == otherExpression->expression() &&
           expression->caseInsensitive() == otherExpression->caseInsensitive() &&
           expression->mode() == otherExpression->mode();
}

} // namespace pellmark::GlobMatcher
