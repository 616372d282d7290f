// Rules made on the dashboard name a process by its path; before they are
// sent they are bound to the application profile of that process, which
// the daemon finds or creates for the process's bundle.
#pragma once

#include <functional>
#include <vector>

#include "core/model/Rule.hpp"
#include "core/policy/ApplicationProfile.hpp"
#include "xpc/app/AppDaemonConnectionProtocol.hpp"

namespace pellmark {

// A path profile: "*" is any process, a bundle path covers the bundle's
// content, any other path stands for itself. Other tiers keep the rule's own.
PathPattern processPattern(const Rule& rule, const ApplicationProfile& profile);

// The rule rewritten to the profile's identity; target, operation, action,
// source, signing category and dates stay, the alert mode is cleared.
Rule bindRule(const Rule& rule, const ApplicationProfile& profile);

// Asks the daemon once per distinct bundle path, one request at a time, in
// rule order; a failed lookup leaves that rule as it was. Never fails; the
// answer has the input's count and order.
void bindRulesToProfiles(AppDaemonConnectionProtocol& connection, std::vector<Rule> rules,
                         std::function<void(std::vector<Rule>)> done);

} // namespace pellmark
