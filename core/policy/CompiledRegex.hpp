// A regular expression (ICU syntax) compiled once and matched from any
// number of threads at once.
//
// The expression is compiled once when made, to know that it compiles, and
// then again only when it is first matched: ICU's compiled form is over a
// kilobyte, and of the thousands of expressions a rule set can hold most
// are never tried (an index passes them over for paths that cannot match).
// Once compiled, the pattern is kept and shared. ICU's matchers are not
// thread-safe, so each match borrows a matcher from this expression's own
// pool and gives it back; a thread never shares one with another. The pool
// grows to the largest number of threads that ever matched at once, after
// which matching allocates nothing.
//
// Every match runs under ICU's time limit: a pattern that backtracks
// without end on some path gives up, so one rule cannot stall the thread
// that answers the kernel. Giving up is reported as its own outcome; only
// the plain `matches` reads it as no match.
#pragma once

#include <unicode/uversion.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/policy/MatchOutcome.hpp"

U_NAMESPACE_BEGIN
class RegexMatcher;
class RegexPattern;
U_NAMESPACE_END

namespace pellmark {

class CompiledRegex {
public:
    enum class Mode {
        // A match anywhere in the text (the expression anchors itself if it wants).
        search,
        // The expression must match the whole text, line terminators
        // included: "." matches them too (used for translated globs).
        wholeText,
    };

    // ICU time-limit units (each about ten thousand steps of the match
    // engine, well under a millisecond); far more than any expression that
    // does not backtrack needs for the longest path.
    static constexpr std::int32_t timeLimit = 20;

    // Nothing when the expression does not compile.
    static std::shared_ptr<const CompiledRegex> compile(std::string_view expression, bool caseInsensitive, Mode mode);

    ~CompiledRegex();
    CompiledRegex(const CompiledRegex&) = delete;
    CompiledRegex& operator=(const CompiledRegex&) = delete;

    // `timedOut` also when ICU gave up for another reason (its backtracking
    // stack ran out): either way the answer is unknown.
    MatchOutcome match(std::string_view text) const;
    // False also when the time limit ran out.
    bool matches(std::string_view text) const { return match(text) == MatchOutcome::match; }

    const std::string& expression() const { return expression_; }
    bool caseInsensitive() const { return caseInsensitive_; }
    Mode mode() const { return mode_; }

    // Whether ICU's compiled form is held (it has been matched).
    bool isCompiled() const;

private:
    CompiledRegex(std::string expression, bool caseInsensitive, Mode mode);

    // Nothing when ICU rejects the expression (or runs out of memory).
    std::unique_ptr<icu::RegexPattern> compilePattern() const;
    std::unique_ptr<icu::RegexMatcher> borrowMatcher() const;
    void returnMatcher(std::unique_ptr<icu::RegexMatcher> matcher) const;

    const std::string expression_;
    const bool caseInsensitive_;
    const Mode mode_;

    mutable std::mutex mutex_;
    // Made on the first match, then never replaced: matchers point into it.
    mutable std::unique_ptr<icu::RegexPattern> pattern_; // guarded by mutex_
    mutable std::vector<std::unique_ptr<icu::RegexMatcher>> idleMatchers_; // guarded by mutex_
};

} // namespace pellmark
