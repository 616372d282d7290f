#include "core/policy/CompiledPattern.hpp"

#include <optional>

#include "foundation/text/GraphemeClusters.hpp"

namespace pellmark::GlobMatcher {

CompiledPattern::CompiledPattern(Case patternCase, std::string text, std::string suffix)
    : text_(std::move(text)),
      suffix_(std::move(suffix)),
      textLength_(static_cast<std::uint32_t>(characterCount(text_))),
      suffixLength_(static_cast<std::uint32_t>(characterCount(suffix_))),
      case_(patternCase) {}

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
    pattern.expression_ = std::move(expression);
    return pattern;
}

CompiledPattern CompiledPattern::glob(std::string text, std::shared_ptr<const CompiledGlob> glob) {
    CompiledPattern pattern(Case::glob, std::move(text));
    pattern.glob_ = std::move(glob);
    return pattern;
}

CompiledPattern CompiledPattern::any() { return {Case::any, {}}; }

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
    if (case_ == Case::regex) return expression_ ? expression_->match(path) : MatchOutcome::noMatch;
    return matchesWithoutExpression(path) ? MatchOutcome::match : MatchOutcome::noMatch;
}

bool CompiledPattern::matchesWithoutExpression(std::string_view path) const {
    const auto noSlash = [](std::string_view text) { return text.find('/') == std::string_view::npos; };
    switch (case_) {
    case Case::exact: return path == text_;
    case Case::extensionSuffix:
    case Case::filename: return path.ends_with(text_);
    case Case::recursivePrefix: return path.starts_with(text_);
    case Case::directoryPrefix: return path.starts_with(text_) && noSlash(path.substr(text_.size()));
    case Case::componentWildcard:
    case Case::recursiveWildcard: {
        // Head and tail may not overlap.
        if (text_.size() + suffix_.size() > path.size() || !path.starts_with(text_) || !path.ends_with(suffix_)) {
            return false;
        }
        return case_ == Case::recursiveWildcard ||
               noSlash(path.substr(text_.size(), path.size() - text_.size() - suffix_.size()));
    }
    case Case::glob: return glob_ && glob_->matches(path);
    case Case::regex: return false;
    case Case::any: return true;
    }
    return false;
}

bool CompiledPattern::operator==(const CompiledPattern& other) const {
    if (case_ != other.case_ || text_ != other.text_ || suffix_ != other.suffix_) return false;
    if (!expression_ || !other.expression_) return expression_ == other.expression_;
    return expression_->expression() == other.expression_->expression() &&
           expression_->caseInsensitive() == other.expression_->caseInsensitive() &&
           expression_->mode() == other.expression_->mode();
}

} // namespace pellmark::GlobMatcher
