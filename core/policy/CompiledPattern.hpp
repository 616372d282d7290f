// A path pattern compiled for the extension's hot path. The usual shapes of
// glob (an exact path, an extension, a directory tree, one directory level,
// a file name, one "*" or "**") become a prefix or suffix test; other globs
// a CompiledGlob; a user's regular expression stays one. Matching compares
// bytes, case-sensitively, and apart from user expressions neither
// allocates nor takes a lock.
//
// A compiled pattern is an immutable value: copies share the compiled
// expression, and any number of threads may match the same pattern at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/policy/CompiledGlob.hpp"
#include "core/policy/CompiledRegex.hpp"
#include "core/policy/MatchOutcome.hpp"

namespace pellmark::GlobMatcher {

enum class CompiledPatternKind { exact, prefix, suffix, infix, glob, regex, any };

class CompiledPattern {
public:
    enum class Case : std::uint8_t {
        exact,             // the whole path
        extensionSuffix,   // a tail such as ".pem"
        recursivePrefix,   // a head ending in "/": everything below it
        directoryPrefix,   // a head ending in "/": one level below it
        filename,          // a tail beginning with "/"
        componentWildcard, // a head and a tail with no "/" between them
        recursiveWildcard, // a head and a tail with anything between them
        glob,              // any other glob
        regex,             // a user's regular expression
        any,
    };

    static CompiledPattern exact(std::string path);
    static CompiledPattern extensionSuffix(std::string suffix);
    static CompiledPattern recursivePrefix(std::string prefix);
    static CompiledPattern directoryPrefix(std::string prefix);
    static CompiledPattern filename(std::string suffix);
    static CompiledPattern componentWildcard(std::string prefix, std::string suffix);
    static CompiledPattern recursiveWildcard(std::string prefix, std::string suffix);
    static CompiledPattern glob(std::string text, std::shared_ptr<const CompiledGlob> glob);
    static CompiledPattern regex(std::shared_ptr<const CompiledRegex> expression);
    static CompiledPattern any();

    Case patternCase() const { return case_; }
    CompiledPatternKind kind() const;

    // The path of `exact`, the head of the prefix and wildcard cases, the
    // tail of the suffix cases, the composed glob of `glob`.
    std::string_view text() const { return std::string_view(texts_).substr(0, suffixStart_); }
    // The tail of the wildcard cases.
    std::string_view suffix() const { return std::string_view(texts_).substr(suffixStart_); }
    // Lengths in characters of text() and suffix().
    std::size_t prefixLength() const { return textLength_; }
    std::size_t suffixLength() const { return suffixLength_; }
    // Only the regex case has one.
    const CompiledRegex* expression() const {
        return case_ == Case::regex ? static_cast<const CompiledRegex*>(compiled_.get()) : nullptr;
    }

    // Case-sensitive; the path is taken as given. Only the regex case can
    // time out.
    MatchOutcome match(std::string_view path) const;
    // A time-out counts as no match.
    bool matches(std::string_view path) const { return match(path) == MatchOutcome::match; }

    // The same case with the same texts; expressions compare by their text
    // and options, compiled globs by the text they came from.
    bool operator==(const CompiledPattern& other) const;

private:
    CompiledPattern(Case patternCase, std::string text, std::string suffix = {});

    bool matchesWithoutExpression(std::string_view path) const;
    const CompiledGlob* compiledGlob() const {
        return case_ == Case::glob ? static_cast<const CompiledGlob*>(compiled_.get()) : nullptr;
    }

    // An installed rule set holds one per rule (two for a rule with a
    // process pattern), so the pattern is kept small: its head and tail
    // back to back in one string, and one pointer for the compiled form,
    // whose type the case tells (a CompiledRegex for `regex`, a
    // CompiledGlob for `glob`, none otherwise).
    std::string texts_;
    std::shared_ptr<const void> compiled_;
    std::uint32_t suffixStart_ = 0;
    std::uint32_t textLength_ = 0;
    std::uint32_t suffixLength_ = 0;
    Case case_;
};

} // namespace pellmark::GlobMatcher
