// A recorded path as a pattern that matches that path and nothing else. A
// glob would read `*`, `?` and `[` in a file name as wildcards (allowing a
// file named `*` would allow its whole folder), so a path holding any of
// them becomes an anchored regular expression with every ASCII punctuation
// character escaped.
#pragma once

#include <string_view>

#include "core/model/PathPattern.hpp"

namespace pellmark {

PathPattern literalPathPattern(std::string_view path);

// Everything below a recorded folder: the glob "folder/**", or, when the
// folder's own name holds wildcard characters, the anchored expression of
// the folder followed by "/" and anything.
PathPattern literalFolderPattern(std::string_view folder);

bool hasGlobWildcards(std::string_view text);

} // namespace pellmark
