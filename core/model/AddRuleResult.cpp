/*
 * Encodes and decodes the add-rule result as a single-case object: its one key names the kind, and
 * the nested "_0" entry holds the rule.
 */
#include "core/model/AddRuleResult.hpp"

namespace pellmark {

Value Codable<AddRuleResult>::encode(const AddRuleResult& result) {
    return singleCaseObject(result.wasMerged() ? "merged" : "created",
                            KeyedEncoder().encode("_0", result.rule()).finish());
}

AddRuleResult Codable<AddRuleResult>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // The key that names the case also chooses which factory builds the result on return.
    const std::string_view key = singleCaseKey(keyed, {"created", "merged"});
    Rule rule = keyed.nestedKeyed(key).decode<Rule>("_0");
    return key == "merged" ? AddRuleResult::merged(std::move(rule)) : AddRuleResult::created(std::move(rule));
}

} // namespace pellmark
