#include "core/policy/CompiledRegex.hpp"

#include <unicode/regex.h>

#include "foundation/text/ReusableUText.hpp"
#include "foundation/text/Utf8.hpp"

namespace pellmark {

namespace {

// ICU reads ill-formed UTF-8 as U+FFFD, which would make every name with
// such a byte alike; as the units of appendUtf16KeepingInvalidBytes each
// byte stays itself, in the expression and in the path.
icu::UnicodeString unicodeKeepingInvalidBytes(std::string_view text) {
    const std::u16string units = utf16KeepingInvalidBytes(text);
    return icu::UnicodeString(units.data(), static_cast<std::int32_t>(units.size()));
}

} // namespace

CompiledRegex::CompiledRegex(std::string expression, bool caseInsensitive, Mode mode)
    : expression_(std::move(expression)), caseInsensitive_(caseInsensitive), mode_(mode) {}

CompiledRegex::~CompiledRegex() = default;

std::shared_ptr<const CompiledRegex> CompiledRegex::compile(std::string_view expression, bool caseInsensitive,
                                                            Mode mode) {
    std::shared_ptr<const CompiledRegex> regex(new CompiledRegex(std::string(expression), caseInsensitive, mode));
    // ICU's answer is the same each time it compiles the same text: a
    // pattern that compiles now compiles again on its first match.
    if (!regex->compilePattern()) return nullptr;
    return regex;
}

std::unique_ptr<icu::RegexPattern> CompiledRegex::compilePattern() const {
    std::uint32_t flags = 0;
    if (caseInsensitive_) flags |= UREGEX_CASE_INSENSITIVE;
    if (mode_ == Mode::wholeText) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(unicodeKeepingInvalidBytes(expression_), flags, parseError, status));
    if (U_FAILURE(status)) return nullptr;
    return pattern;
}

bool CompiledRegex::isCompiled() const {
    std::lock_guard lock(mutex_);
    return pattern_ != nullptr;
}

std::unique_ptr<icu::RegexMatcher> CompiledRegex::borrowMatcher() const {
    const icu::RegexPattern* pattern = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!idleMatchers_.empty()) {
            std::unique_ptr<icu::RegexMatcher> matcher = std::move(idleMatchers_.back());
            idleMatchers_.pop_back();
            return matcher;
        }
        if (!pattern_) pattern_ = compilePattern();
        pattern = pattern_.get();
    }
    if (!pattern) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    if (U_FAILURE(status)) return nullptr;
    matcher->setTimeLimit(timeLimit, status);
    return matcher;
}

void CompiledRegex::returnMatcher(std::unique_ptr<icu::RegexMatcher> matcher) const {
    std::lock_guard lock(mutex_);
    idleMatchers_.push_back(std::move(matcher));
}

MatchOutcome CompiledRegex::match(std::string_view text) const {
    std::unique_ptr<icu::RegexMatcher> matcher = borrowMatcher();
    // Only a failed allocation leaves no matcher.
    if (!matcher) return MatchOutcome::timedOut;
    thread_local ReusableUText input;
    // The matcher refers to the text until its next reset.
    thread_local icu::UnicodeString illFormedInput;
    UErrorCode status = U_ZERO_ERROR;
    if (isValidUtf8(text)) {
        matcher->reset(input.open(text));
    } else {
        illFormedInput = unicodeKeepingInvalidBytes(text);
        matcher->reset(illFormedInput);
    }
    const bool found = mode_ == Mode::wholeText ? matcher->matches(status) : matcher->find(0, status);
    returnMatcher(std::move(matcher));
    if (U_FAILURE(status)) return MatchOutcome::timedOut;
    return found ? MatchOutcome::match : MatchOutcome::noMatch;
}

} // namespace pellmark
