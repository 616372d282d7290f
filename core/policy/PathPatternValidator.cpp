/*
 * Checks a typed pattern after trimming it and composing it to NFC, then sends it to a glob or a
 * regular-expression check. The glob check rejects an unclosed "[" and anything CompiledGlob will
 * not compile; the regex check rejects risky group shapes before testing that ICU compiles it.
 * Warnings come from fixed probe expressions run over the pattern text itself. validateGlob maps
 * that verdict onto a field state and its message.
 */
#include "core/policy/PathPatternValidator.hpp"

#include <algorithm>

#include "core/policy/CompiledGlob.hpp"
#include "core/policy/CompiledRegex.hpp"
#include "foundation/text/GraphemeClusters.hpp"
#include "foundation/text/UnicodeNormalization.hpp"
#include "foundation/text/Whitespace.hpp"

namespace pellmark::PathPatternValidator {

namespace {

using Warnings = std::set<PatternValidationWarning>;

// Fixed expressions that look at the person's text; a probe that does not
// compile, or runs out of time, finds nothing.
bool probeFinds(std::string_view probe, std::string_view text, bool caseInsensitive = false) {
    // Each probe is compiled on every call, in search mode, so it may match anywhere in the text;
    // a failed compile gives no match.
    const auto expression = CompiledRegex::compile(probe, caseInsensitive, CompiledRegex::Mode::search);
    return expression && expression->matches(text);
}

bool compiles(std::string_view expression) {
    return CompiledRegex::compile(expression, false, CompiledRegex::Mode::search) != nullptr;
}

// Characters, not bytes: a "[" that carries a combining mark opens nothing,
// as the glob matcher reads it.
bool leavesBracketSetOpen(std::string_view glob) {
    // The last bracket seen decides: "[a]b[" leaves a set open, while a lone "]" opens nothing.
    bool inBracketSet = false;
    for (const std::string_view character : graphemeClusters(glob)) {
        if (character == "[") inBracketSet = true;
        if (character == "]") inBracketSet = false;
    }
    return inBracketSet;
}

PatternValidationResult validateGlobText(const std::string& glob) {
    if (leavesBracketSetOpen(glob)) return PatternValidationResult::invalid(PatternValidationError::invalidGlob);
    // Catches what the scan cannot, a range that runs backwards among others.
    if (!CompiledGlob::compile(glob)) {
        return PatternValidationResult::invalid(PatternValidationError::invalidGlob);
    }
    Warnings warnings;
    if (glob == "*" || glob == "**") warnings.insert(PatternValidationWarning::broadPattern);
    if (probeFinds(R"(/\[a-z\])", glob, true)) warnings.insert(PatternValidationWarning::hiddenFilesNotMatched);
    return PatternValidationResult::valid(std::move(warnings));
}

bool isBroadRegex(std::string expression) {
    // Anchors go first, so "^.*$" and ".+" are both broad.
    std::erase_if(expression, [](char c) { return c == '^' || c == '$'; });
    return expression == ".*" || expression == ".+";
}

PatternValidationResult validateRegexText(const std::string& expression) {
    // Before the compile test, so a text that is both risky and malformed
    // is reported as risky.
    if (probeFinds(R"(\([^)]*[+*][^)]*\)[+*?])", expression) || probeFinds(R"(\([^)]*\|[^)]*\)[+*])", expression)) {
        return PatternValidationResult::invalid(PatternValidationError::redosRisk);
    }
    if (!compiles(expression)) return PatternValidationResult::invalid(PatternValidationError::invalidRegex);
    Warnings warnings;
    if (isBroadRegex(expression)) warnings.insert(PatternValidationWarning::broadPattern);
    // An escaped dot suggests the expression spells hidden names out.
    for (const std::string_view probe : {R"(/\[a-z)", R"(/\[A-Z)", R"(/\[a-zA-Z)"}) {
        // The probes are case-insensitive, so "/[A-Z" is found by the first too; one hit without
        // "\." is enough to warn.
        if (!probeFinds(probe, expression, true)) continue;
        // "^/home/[a-z]+" warns; "^/home/[a-z]+|/\.cache" does not, since it holds "\.".
        if (expression.find("\\.") == std::string::npos) {
            warnings.insert(PatternValidationWarning::hiddenFilesNotMatched);
            break;
        }
    }
    return PatternValidationResult::valid(std::move(warnings));
}

} // namespace

PatternValidationResult validate(const PathPattern& pattern) {
    switch (pattern.kind()) {
    // Any-path patterns are always valid and always broad.
    case PathPattern::Kind::any: return PatternValidationResult::valid({PatternValidationWarning::broadPattern});
    case PathPattern::Kind::glob: return validate(pattern.pattern(), false);
    case PathPattern::Kind::regex: return validate(pattern.pattern(), true);
    }
    // Reached only by a kind outside the enumeration.
    return PatternValidationResult::valid({PatternValidationWarning::broadPattern});
}

PatternValidationResult validate(std::string_view pattern, bool isRegex) {
    const std::string_view trimmed = trimHorizontalWhitespace(pattern);
    if (trimmed.empty()) return PatternValidationResult::invalid(PatternValidationError::emptyPattern);
    // Composed like the paths it will meet, and like the matcher compiles it.
    const std::string text = precomposedNFC(trimmed);
    return isRegex ? validateRegexText(text) : validateGlobText(text);
}

PathValidationState validateGlob(std::string_view text) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) return PathValidationState::empty();
    // Unlike validate, this trims line breaks too, and a NUL anywhere is refused before any
    // compile.
    if (trimmed.find('\0') != std::string_view::npos) return PathValidationState::invalid("Path contains invalid characters");
    const PatternValidationResult result = validate(trimmed, false);
    if (result.isValid) return PathValidationState::valid();
    // An invalid result carries its error; the fallback treats a missing one as a bad glob.
    switch (result.error.value_or(PatternValidationError::invalidGlob)) {
    case PatternValidationError::emptyPattern: return PathValidationState::empty();
    case PatternValidationError::redosRisk: return PathValidationState::invalid("Pattern too complex");
    case PatternValidationError::invalidRegex: return PathValidationState::invalid("Invalid pattern");
    case PatternValidationError::invalidGlob: return PathValidationState::invalid("Invalid glob pattern");
    }
    return PathValidationState::invalid("Invalid glob pattern");
}

std::string validationMessage(const PathValidationState& state) {
    switch (state.kind()) {
    case PathValidationState::Kind::valid: return "Valid glob pattern";
    case PathValidationState::Kind::empty: return "";
    case PathValidationState::Kind::invalid: return state.reason();
    }
    return "";
}

} // namespace pellmark::PathPatternValidator
