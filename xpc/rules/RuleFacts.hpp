// What evaluations read of a pushed rule, kept for every rule of an
// installed set: its id, the value of the identity field its tier is named
// after, its operation, action and signing category. The process pattern,
// which few rules have, is kept apart (CompiledRule::ProcessPattern). The
// rest of a Rule (dates, source, alert mode, the identity fields its tier
// ignores) counts only for ranking and compiling, both done by then;
// keeping it would near double each rule's share of the extension's memory.
#pragma once

#include <string>

#include "core/model/Rule.hpp"

namespace pellmark {

struct RuleFacts {
    UUID id;
    // The first identity field the rule sets, as CompiledRule::tierOf finds
    // it: a hash's bytes, a signing identifier (or its pattern) or a team
    // identifier. Empty for the path tier.
    std::string identity;
    FileOperation operation = FileOperation::any;
    Decision action;
    SigningCategory signingCategory = SigningCategory::any;
    bool targetIsAny = false;
    bool processIsAny = true;
    // Tier 3 only: `identity` is a signing-identifier pattern, not the
    // identifier itself.
    bool signingIdIsPattern = false;

    static RuleFacts of(Rule rule);

    // `bytes` is present and holds the identity's bytes.
    bool identityIs(const std::optional<Bytes>& bytes) const;
    // `text` is present and is the identity.
    bool identityIs(const std::optional<std::string>& text) const { return text && *text == identity; }
};

} // namespace pellmark
