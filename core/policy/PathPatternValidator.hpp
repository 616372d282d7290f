// Whether a path pattern a person typed is usable, with warnings about
// usable ones that match nearly everything or leave out hidden files. Pure
// functions, safe from any thread; nothing is cached, since they run while
// someone edits a pattern, never on the path of a file event.
//
// Expressions are ICU expressions. The person's own expressions are only
// compiled here, never matched; the fixed probes that inspect their text
// run under ICU's time limit like every other match.
#pragma once

#include <string>
#include <string_view>

#include "core/model/PathPattern.hpp"
#include "core/policy/PathValidationState.hpp"
#include "core/policy/PatternValidationResult.hpp"

namespace pellmark::PathPatternValidator {

PatternValidationResult validate(const PathPattern& pattern);

// The text as a regular expression (isRegex) or as a glob. It is judged
// without the tabs and space separators around it; line breaks count.
PatternValidationResult validate(std::string_view pattern, bool isRegex);

// A glob typed into a form field, judged without the white space and line
// breaks around it. Warnings are not shown there, so they are dropped.
PathValidationState validateGlob(std::string_view text);

// The text shown beside the field.
std::string validationMessage(const PathValidationState& state);

} // namespace pellmark::PathPatternValidator
