// Condenses one process's pending events into a few access patterns, one
// per folder, for the bulk decision wizard: every file is grouped under its
// parent folder as a recursive glob, a file directly in the home folder or
// under the root stands alone, and a group that touched one file proposes
// that file. Globs are absolute paths, because nothing expands "~" in a
// stored rule; "~" is only for showing them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/model/AccessPattern.hpp"
#include "core/model/ActivityEvent.hpp"

namespace pellmark::BulkDecisionPatternBuilder {

// Largest groups first. homeDirectory empty: no path counts as in the home.
std::vector<AccessPattern> patterns(const std::vector<ActivityEvent>& events, std::string_view homeDirectory);
std::vector<AccessPattern> patterns(const std::vector<ActivityEvent>& events);

std::string groupingGlob(std::string_view targetPath, std::string_view homeDirectory);

// The target pattern a rule for this pattern stores: the pattern's path or
// folder, kept literal where its names hold wildcard characters.
PathPattern targetPattern(const AccessPattern& pattern);

// The glob as the user reads it, with the home folder written "~".
std::string displayGlob(const AccessPattern& pattern, std::string_view homeDirectory);

} // namespace pellmark::BulkDecisionPatternBuilder
