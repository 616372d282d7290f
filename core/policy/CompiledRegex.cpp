#include "core/policy/CompiledRegex.hpp"

#include <unicode/regex.h>

#include "core/text/ReusableUText.hpp"

namespace pellmark {

CompiledRegex::CompiledRegex(std::string expression, bool caseInsensitive, Mode mode,
                             std::unique_ptr<icu::RegexPattern> pattern)
    : expression_(std::move(expression)), caseInsensitive_(caseInsensitive), mode_(mode), pattern_(std::move(pattern)) {}

CompiledRegex::~CompiledRegex() = default;

std::shared_ptr<const CompiledRegex> CompiledRegex::compile(std::string_view expression, bool caseInsensitive,
                                                            Mode mode) {
    std::uint32_t flags = 0;
    if (caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (mode == Mode::wholeText) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(expression.data(), static_cast<std::int32_t>(expression.size()))),
        flags, parseError, status));
    if (U_FAILURE(status) || !pattern) return nullptr;
    return std::shared_ptr<const CompiledRegex>(
        new CompiledRegex(std::string(expression), caseInsensitive, mode, std::move(pattern)));
}

std::unique_ptr<icu::RegexMatcher> CompiledRegex::borrowMatcher() const {
    {
        std::lock_guard lock(mutex_);
        if (!idleMatchers_.empty()) {
            std::unique_ptr<icu::RegexMatcher> matcher = std::move(idleMatchers_.back());
            idleMatchers_.pop_back();
            return matcher;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(status));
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
    UErrorCode status = U_ZERO_ERROR;
    matcher->reset(input.open(text));
    const bool found = mode_ == Mode::wholeText ? matcher->matches(status) : matcher->find(0, status);
    returnMatcher(std::move(matcher));
    if (U_FAILURE(status)) return MatchOutcome::timedOut;
    return found ? MatchOutcome::match : MatchOutcome::noMatch;
}

} // namespace pellmark
