/*
 * Reduces a pushed Rule to the facts evaluations read, taking as identity the first identity field
 * the rule sets, in a fixed order, and noting whether it is a signing-identifier pattern.
 */
#include "xpc/rules/RuleFacts.hpp"

#include <algorithm>
#include <utility>

namespace pellmark {

namespace {

// Each byte becomes one char, so identityIs can compare hash bytes with the text byte for byte.
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// In CompiledRule::tierOf's order: the first present field, empty or not.
std::pair<std::string, bool> identityOf(Rule& rule) {
    if (rule.matchCdhash) return {textOf(*rule.matchCdhash), false};
    if (rule.matchBinaryHash) return {textOf(*rule.matchBinaryHash), false};
    if (rule.signingIdMatch) {
        return {rule.signingIdMatch->value(), rule.signingIdMatch->kind() == SigningIdMatch::Kind::pattern};
    }
    // Moved out, since `of` takes the rule by value and reads no team identifier afterwards.
    if (rule.matchTeamId) return {std::move(*rule.matchTeamId), false};
    if (rule.matchCertificateHash) return {textOf(*rule.matchCertificateHash), false};
    // No identity field: an empty identity, not a pattern, as for the path tier.
    return {};
}

} // namespace

RuleFacts RuleFacts::of(Rule rule) {
    auto [identity, isPattern] = identityOf(rule);
    return RuleFacts{.id = rule.id,
                     .identity = std::move(identity),
                     .operation = rule.operation,
                     .action = rule.action,
                     .signingCategory = rule.signingCategory,
                     .targetIsAny = rule.targetPattern.isAny(),
                     .processIsAny = rule.processPattern.isAny(),
                     .signingIdIsPattern = isPattern};
}

bool RuleFacts::identityIs(const std::optional<Bytes>& bytes) const {
    // Equal lengths and equal bytes, each char taken as its unsigned byte; absent bytes never
    // match.
    return bytes && std::equal(bytes->begin(), bytes->end(), identity.begin(), identity.end(),
                               [](std::uint8_t byte, char character) { return byte == static_cast<std::uint8_t>(character); });
}

} // namespace pellmark
