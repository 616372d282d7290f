/*
 * Builds `count` rules from the index alone, so a given count always yields the same mix of
 * targets. Half stay global deny rules over a secret folder; the index modulo 20 turns the rest
 * into program, team, regular-expression or suffix rules. The index in every path and name keeps
 * each rule's target its own.
 */
#include "bench/UserRuleSet.hpp"

#include <string>

namespace pellmark::bench {

std::vector<PathRule> userRuleSet(std::size_t count) {
    std::vector<PathRule> rules;
    rules.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        PathRule rule{.id = UUID::random(),
                      .targetPattern = PathPattern::glob("/home/u/secret" + n + "/**"),
                      .action = Decision::deny(),
                      .identityValue = "*",
                      .createdAt = Date::now(),
                      .updatedAt = Date::now()};
        switch (i % 20) {
        case 1:
        case 5:
        case 9:
        case 13:
        case 17:
            rule.identityValue = "/opt/app" + n + "/bin/app";
            rule.targetPattern = PathPattern::glob("/home/u/data" + n + "/*.db");
            rule.action = Decision::allow();
            break;
        case 2:
        case 6:
        case 14:
            rule.identityTier = IdentityTier::teamID;
            rule.identityValue = "TEAM" + n;
            rule.targetPattern = PathPattern::glob("/home/u/.config/app" + n + "/**");
            rule.operation = FileOperation::write;
            break;
        case 3:
            rule.targetPattern = PathPattern::regex("secret" + n + "\\.key$");
            rule.action = Decision::deferred(ImmediateAction::deny);
            break;
        case 7:
            rule.targetPattern = PathPattern::glob("*.pem" + n);
            rule.signingCategory = SigningCategory::untrusted;
            break;
        default: break;
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

} // namespace pellmark::bench
