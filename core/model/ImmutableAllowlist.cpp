/*
 * Builds the fixed allowlist entries from the critical paths and from the team identifier set at
 * build time. That identifier is checked at compile time, so a bad setting stops the build rather
 * than the program. criticalPathRules and pellmarkTeamRule each create entries stamped with the
 * current time, and allImmutableRules joins them with the team entry last.
 */
#include "core/model/ImmutableAllowlist.hpp"

#include <stdexcept>

#ifndef TOLVANE_ALLOWLIST_TEAM_ID
#error "TOLVANE_ALLOWLIST_TEAM_ID must be defined by the build"
#endif

namespace pellmark {

namespace {

// Refuses empty text, text made only of spaces, and any byte below 0x20 or equal to 0x7F. For
// example, " A" passes and "  " fails; only the space character counts as blank here.
constexpr bool isUsableTeamId(std::string_view text) {
    bool blank = true;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (c != ' ') blank = false;
    }
    return !blank;
}

constexpr std::string_view teamId = TOLVANE_ALLOWLIST_TEAM_ID;
// Evaluated while compiling, so an unusable build setting fails the build.
static_assert(isUsableTeamId(teamId), "TOLVANE_ALLOWLIST_TEAM_ID must be non-blank and free of control characters");

} // namespace

const std::string_view ImmutableAllowlist::pellmarkTeamID = teamId;

std::vector<AllowlistRule> ImmutableAllowlist::criticalPathRules() {
    std::vector<AllowlistRule> rules;
    rules.reserve(criticalSystemPaths.size());
    for (std::string_view path : criticalSystemPaths) {
        auto rule = AllowlistRule::create(AllowlistTier::pathPrefix, std::string(path), true, RuleSource::system,
                                          "Critical system binary - blocks cause deadlock", Date::now());
        // A path that the factory refuses is left out rather than thrown.
        if (rule) rules.push_back(std::move(*rule));
    }
    return rules;
}

AllowlistRule ImmutableAllowlist::pellmarkTeamRule() {
    auto rule = AllowlistRule::create(AllowlistTier::teamID, std::string(pellmarkTeamID), true, RuleSource::system,
                                      "Pellmark components - self-protection", Date::now());
    // The build checks the constant, so the factory always accepts it.
    if (!rule) throw std::logic_error("the built-in team identifier was refused");
    return std::move(*rule);
}

std::vector<AllowlistRule> ImmutableAllowlist::allImmutableRules() {
    std::vector<AllowlistRule> rules = criticalPathRules();
    // The team entry is appended after all the path entries.
    rules.push_back(pellmarkTeamRule());
    return rules;
}

} // namespace pellmark
