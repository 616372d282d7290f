// The daemon's answer to a request to add a rule: the rule as a new one, or
// as merged into a rule already stored.
#pragma once

#include "foundation/coding/Codable.hpp"
#include "core/model/Rule.hpp"

namespace pellmark {

class AddRuleResult {
public:
    enum class Kind { created, merged };

    static AddRuleResult created(Rule rule) { return AddRuleResult(Kind::created, std::move(rule)); }
    static AddRuleResult merged(Rule rule) { return AddRuleResult(Kind::merged, std::move(rule)); }

    Kind kind() const { return kind_; }
    const Rule& rule() const { return rule_; }
    bool wasMerged() const { return kind_ == Kind::merged; }

    bool operator==(const AddRuleResult&) const = default;

private:
    AddRuleResult(Kind kind, Rule rule) : kind_(kind), rule_(std::move(rule)) {}

    Kind kind_;
    Rule rule_;
};

// {"created": {"_0": rule}} or {"merged": {"_0": rule}}.
template <>
struct Codable<AddRuleResult> {
    static Value encode(const AddRuleResult& result);
    static AddRuleResult decode(const ValueDecoder& decoder);
};

} // namespace pellmark
