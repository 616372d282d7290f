// What decides the order of two rules of one tier, in the order it decides
// it: the specificity score, then the source, then the creation date.
// Ranking many rules compares these small values instead of the rules.
#pragma once

#include "foundation/coding/Date.hpp"

namespace pellmark {

struct RulePrecedence {
    int specificityScore = 0;
    // sameTierPrecedenceRank of the rule's source.
    int sourceRank = 0;
    Date createdAt;

    // Whether a rule of this precedence goes before one of `other`: the
    // higher score, then a user rule over any other source, then the
    // earlier creation. A strict weak ordering.
    bool isHigherThan(const RulePrecedence& other) const {
        if (specificityScore != other.specificityScore) return specificityScore > other.specificityScore;
        if (sourceRank != other.sourceRank) return sourceRank > other.sourceRank;
        return createdAt < other.createdAt;
    }
};

} // namespace pellmark
