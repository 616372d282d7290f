// The rules of a rule set filed by what their targets can match
// (RuleTargetKey), so that an evaluation tests only the rules that may
// match its path instead of all of them: exact paths and the directories,
// last components and extensions a path has are looked up in tables,
// plain-text expressions by a stretch of their text; only the patterns that
// none of these narrows down (`any`, other leading wildcards, other
// expressions) are candidates for every path.
//
// Rules are named by rank, their place in the rule set's order, so that the
// candidates can be met in that order (CandidateMerge). Immutable once
// built; any number of evaluations may read it at once.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "xpc/rules/CandidateMerge.hpp"
#include "xpc/rules/RankLists.hpp"
#include "xpc/rules/RegexTextIndex.hpp"
#include "xpc/rules/RuleTargetKey.hpp"

namespace pellmark {

class RuleTargetIndex {
public:
    RuleTargetIndex() = default;
    // The key of every rule, by rank. The views in the keys must outlive
    // the index.
    explicit RuleTargetIndex(std::vector<RuleTargetKey> keys);

    // Adds to `merge` the lists of the rules that may match `path`.
    void collect(std::string_view path, CandidateMerge& merge) const;

private:
    std::vector<std::uint32_t> everyPath_;
    RankLists exactPaths_;
    RankLists directories_;
    RankLists lastComponents_;
    RankLists extensions_;
    RegexTextIndex regexTexts_;
};

} // namespace pellmark
