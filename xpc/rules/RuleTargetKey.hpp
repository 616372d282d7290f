// Where the target index files a rule: the one part of every path its
// target pattern can match that a lookup can find again. A path the
// pattern matches always yields the same key, so the lookups of a path
// find every rule that may match it (and a few that do not, which the
// rule's own test then turns away).
//
// Paths and patterns are bytes here, as the matchers compare them: the
// literal head of a glob, say, is a byte prefix of every path it matches.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/policy/CompiledPattern.hpp"

namespace pellmark {

struct RuleTargetKey {
    enum class Kind {
        // Patterns no lookup narrows down: `any`, a leading wildcard with
        // no usable tail, an expression that is more than plain text.
        everyPath,
        // The whole path.
        exactPath,
        // A head ending in "/": the path starts with it.
        directory,
        // After the last "/": the path's last component is exactly this.
        lastComponent,
        // After the last ".", when the tail has no "/": the path's text
        // after its own last "." is exactly this.
        extension,
        // A plain-text expression: the path holds this text.
        regexText,
    };

    Kind kind = Kind::everyPath;
    // A view into the compiled pattern's own texts; for regexText the
    // unquoted text of the expression.
    std::string_view text;
    std::string regexText;

    // `pattern` none for the target `any`. The views point into `pattern`,
    // which must outlive them.
    static RuleTargetKey of(const std::optional<GlobMatcher::CompiledPattern>& pattern);
};

} // namespace pellmark
