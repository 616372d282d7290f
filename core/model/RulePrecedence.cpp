// The specificity score and precedence of rules. Evaluators sort every rule
// set with these, so the arithmetic must stay bounded and strictly ordered.
#include <algorithm>

#include "core/model/Rule.hpp"
#include "foundation/text/GraphemeClusters.hpp"
#include "foundation/text/Whitespace.hpp"

namespace pellmark {

namespace {

// Text whose every byte is a character, indexed like a list of them.
struct ByteCharacters {
    std::string_view text;
    std::size_t size() const { return text.size(); }
    std::string_view operator[](std::size_t i) const { return text.substr(i, 1); }
};

int identityPart(const Rule& rule) {
    static constexpr int byTier[] = {0, 600, 500, 400, 300, 200, 100};
    return byTier[rule.matchTier()];
}

// One pass over the glob's characters. Literals count at most 12 in each of
// three sums (all, before the first wildcard, after the last) and every
// wildcard beyond the first costs 2, at most 6 in all. `characters` is a
// list of views or, when each byte is a character, the glob itself.
template <class Characters>
int globPartOf(const Characters& characters) {
    int literals = 0, leading = 0, trailing = 0, wildcards = 0;
    bool doubleStar = false;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string_view c = characters[i];
        if (c == "*" || c == "?" || c == "[") {
            ++wildcards;
            trailing = 0;
            if (c == "*" && i + 1 < characters.size() && characters[i + 1] == "*") {
                ++i;
                doubleStar = true;
            } else if (c == "[") {
                // A bracket's contents count as nothing; an unclosed one runs to the end.
                while (i + 1 < characters.size() && characters[++i] != "]") {
                }
            }
        } else {
            ++literals;
            if (wildcards == 0) {
                ++leading;
            } else {
                ++trailing;
            }
        }
    }
    if (wildcards == 0) return 100;
    const int base = std::max(0, std::min(literals, 12) + std::min(leading, 12) + std::min(trailing, 12) -
                                     std::min(2 * (wildcards - 1), 6));
    return doubleStar ? 20 + std::min(base, 19) : 40 + std::min(base, 39);
}

int globPart(std::string_view glob) {
    if (isOneCharacterPerByte(glob)) return globPartOf(ByteCharacters{glob});
    return globPartOf(graphemeClusters(glob));
}

// Looks for telling character sequences without parsing the expression.
int regexPart(std::string_view regex) {
    const auto contains = [&](std::string_view needle) { return regex.find(needle) != std::string_view::npos; };
    if (contains(".*") || contains(".+")) return 20;
    if (contains("[^")) return 40;
    if (!contains(".")) return 100;
    if (!contains("\\.")) return 40;
    return 100;
}

int targetPart(const PathPattern& target) {
    if (target.isAny()) return 0;
    const std::string_view text = trimHorizontalWhitespace(target.pattern());
    if (text.empty()) return 0;
    return target.kind() == PathPattern::Kind::glob ? globPart(text) : regexPart(text);
}

} // namespace

int Rule::specificityScore() const {
    return identityPart(*this) + targetPart(targetPattern) + (operation != FileOperation::any ? 10 : 0) +
           (signingCategory != SigningCategory::any ? 15 : 0);
}

RulePrecedence Rule::precedence(std::optional<int> score) const {
    return RulePrecedence{score ? *score : specificityScore(), sameTierPrecedenceRank(source), createdAt};
}

bool Rule::hasHigherPriority(const Rule& lhs, const Rule& than, std::optional<int> lhsSpecificityScore,
                             std::optional<int> rhsSpecificityScore) {
    return lhs.precedence(lhsSpecificityScore).isHigherThan(than.precedence(rhsSpecificityScore));
}

} // namespace pellmark
