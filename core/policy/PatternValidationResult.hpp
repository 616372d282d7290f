// The verdict on a path pattern a person typed: usable or not (and why),
// and what a usable one may surprise them with. Only kept in memory.
#pragma once

#include <optional>
#include <set>

namespace pellmark {

enum class PatternValidationError {
    emptyPattern,
    // The expression has a shape that can backtrack catastrophically.
    redosRisk,
    invalidRegex,
    invalidGlob,
};

enum class PatternValidationWarning {
    // Matches nearly everything.
    broadPattern,
    // A letter class at the start of a component leaves out names that
    // begin with a dot.
    hiddenFilesNotMatched,
};

struct PatternValidationResult {
    bool isValid = true;
    // Set exactly when not valid.
    std::optional<PatternValidationError> error;
    // Empty when not valid.
    std::set<PatternValidationWarning> warnings;

    static PatternValidationResult valid(std::set<PatternValidationWarning> warnings = {}) {
        return {true, std::nullopt, std::move(warnings)};
    }
    static PatternValidationResult invalid(PatternValidationError error) { return {false, error, {}}; }

    bool operator==(const PatternValidationResult&) const = default;
};

} // namespace pellmark
