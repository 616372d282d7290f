#include "core/policy/CompiledPattern.hpp"

#include <optional>

#include "core/text/CaseInsensitive.hpp"
#include "core/text/GraphemeClusters.hpp"

namespace pellmark::GlobMatcher {

CompiledPattern::CompiledPattern(Case patternCase, std::string text, std::string suffix)
    : case_(patternCase),
      text_(std::move(text)),
      suffix_(std::move(suffix)),
      textLength_(characterCount(text_)),
      suffixLength_(characterCount(suffix_)) {}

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
    case Case::regex: return CompiledPatternKind::regex;
    case Case::any: return CompiledPatternKind::any;
    }
    return CompiledPatternKind::any;
}

bool CompiledPattern::matches(std::string_view path) const {
    const auto noSlash = [](std::string_view text) { return text.find('/') == std::string_view::npos; };
    switch (case_) {
    case Case::exact: return caseInsensitiveEquals(path, text_);
    case Case::extensionSuffix:
    case Case::filename: return caseInsensitiveSuffixStart(path, text_, textLength_).has_value();
    case Case::recursivePrefix: return caseInsensitivePrefixEnd(path, text_, textLength_).has_value();
    case Case::directoryPrefix: {
        const std::optional<std::size_t> end = caseInsensitivePrefixEnd(path, text_, textLength_);
        return end && noSlash(path.substr(*end));
    }
    case Case::componentWildcard:
    case Case::recursiveWildcard: {
        const std::optional<std::size_t> end = caseInsensitivePrefixEnd(path, text_, textLength_);
        if (!end) return false;
        const std::optional<std::size_t> start = caseInsensitiveSuffixStart(path, suffix_, suffixLength_);
        if (!start || *end > *start) return false;
        return case_ == Case::recursiveWildcard || noSlash(path.substr(*end, *start - *end));
    }
    case Case::regex: return expression_ && expression_->matches(path);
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
