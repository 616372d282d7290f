/*
 * Runs the start-up repairs over the rule and profile repositories. runStartupBackgroundTasks
 * calls the backfill, the reconciliation and the display-name refresh in that order. Each job
 * catches and logs its own exceptions, so a failure in one never stops the next. The
 * reconciliation and the refresh walk the fetched rows and write only the rows that differ,
 * stamping each write with one call to `clock`. auditStoredPacksAtStartup only hands the work to
 * EffectivePolicyBuilder.
 */
#include "daemon/StartupBackgroundTasks.hpp"
#include "daemon/DaemonLog.hpp"

#include <exception>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/policy/BundlePathResolver.hpp"
#include "daemon/EffectivePolicyBuilder.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {

namespace {

// A path-tier rule with this value applies to every process.
constexpr std::string_view globalRuleValue = "*";

} // namespace

void runStartupBackgroundTasks(const Repositories& repositories, const BundleOpener& bundles,
                               const std::function<Date()>& clock) {
    backfillProfiles(*repositories.pathRules, *repositories.profiles);
    reconcileRuleIdentities(*repositories.pathRules, *repositories.profiles, clock);
    refreshProfileDisplayNames(*repositories.profiles, bundles, clock);
}

void backfillProfiles(const PathRuleRepository& pathRules, const ApplicationProfileRepository& profiles) {
    const log::Logger& logger = daemonLog();
    std::vector<PathRule> rules;
    std::vector<ApplicationProfile> stored;
    // Both lists are read before any write, so a failing read ends the job with no profile
    // touched.
    try {
        rules = pathRules.fetchAll();
        stored = profiles.fetchAll();
    } catch (const std::exception& error) {
        logger.error("Profile backfill failed: {}", error.what());
        return;
    }
    std::unordered_set<std::string> known;
    for (const ApplicationProfile& profile : stored) {
        // Profiles without a bundle path cannot match a bundle and are left out of the known set.
        if (profile.bundlePath) known.insert(*profile.bundlePath);
    }
    // First-seen order, each bundle once.
    std::unordered_set<std::string> seen;
    std::vector<std::string> wanted;
    for (const PathRule& rule : rules) {
        // Skips other tiers and the global "*" value, which needs no profile.
        if (rule.identityTier != IdentityTier::path || rule.identityValue == globalRuleValue) continue;
        // Rules are compared after resolving to their bundle, so several rules whose values
        // resolve to the same bundle lead to one ensureProfile call.
        std::string bundle = BundlePathResolver::resolve(rule.identityValue);
        if (known.contains(bundle)) continue;
        if (seen.insert(bundle).second) wanted.push_back(std::move(bundle));
    }
    if (wanted.empty()) {
        logger.info("Profile backfill: all rules have profiles");
        return;
    }
    // Unlike the other two jobs, a failing ensureProfile is logged and the loop goes on. `ensured`
    // counts only successes, so the summary can read "2 profiles for 3 paths".
    long ensured = 0;
    for (const std::string& bundlePath : wanted) {
        try {
            profiles.ensureProfile(bundlePath);
            ++ensured;
        } catch (const std::exception& error) {
            logger.error("Profile backfill: failed for {}: {}", bundlePath, error.what());
        }
    }
    logger.info("Profile backfill: ensured {} profiles for {} paths", ensured, wanted.size());
}

void reconcileRuleIdentities(const PathRuleRepository& pathRules, const ApplicationProfileRepository& profiles,
                             const std::function<Date()>& clock) {
    long updated = 0;
    try {
        for (const PathRule& rule : pathRules.fetchAll()) {
            // Path-tier rules and rules bound to no profile are skipped; a profile ID whose
            // profile no longer exists is skipped next.
            if (rule.identityTier == IdentityTier::path || !rule.profileID) continue;
            const std::optional<ApplicationProfile> profile = profiles.fetch(*rule.profileID);
            if (!profile) continue;
            // Only differing rows are written, so once rules match their profiles a later start
            // writes nothing and their updatedAt stays put.
            if (profile->identityTier == rule.identityTier && profile->identityValue == rule.identityValue) continue;
            PathRule reconciled = rule;
            reconciled.identityTier = profile->identityTier;
            reconciled.identityValue = profile->identityValue;
            reconciled.updatedAt = clock();
            pathRules.update(reconciled);
            ++updated;
        }
    } catch (const std::exception& error) {
        // Rows updated before the failure stay stored, but the return skips the summary, so they
        // are not counted in the log.
        daemonLog().error("Rule identity reconciliation failed: {}", error.what());
        return;
    }
    if (updated > 0) daemonLog().info("Rule identity reconciliation: updated {} non-path rule(s)", updated);
}

void refreshProfileDisplayNames(const ApplicationProfileRepository& profiles, const BundleOpener& bundles,
                                const std::function<Date()>& clock) {
    const log::Logger& logger = daemonLog();
    long updated = 0;
    try {
        for (const ApplicationProfile& profile : profiles.fetchAll()) {
            if (!profile.bundlePath) continue;
            const std::optional<std::string> signingID =
                profile.identityTier == IdentityTier::signingID ? std::optional(profile.identityValue) : std::nullopt;
            std::string name = BundlePathResolver::extractDisplayName(*profile.bundlePath, signingID, bundles);
            // An unchanged name causes no write and no new timestamp.
            if (name == profile.displayName) continue;
            ApplicationProfile renamed = profile;
            renamed.displayName = std::move(name);
            renamed.updatedAt = clock();
            profiles.update(renamed);
            logger.info("Display name refresh: '{}' → '{}'", profile.displayName, renamed.displayName);
            ++updated;
        }
    } catch (const std::exception& error) {
        logger.error("Display name refresh failed: {}", error.what());
        return;
    }
    if (updated > 0) logger.info("Display name refresh: updated {} profiles", updated);
}

void auditStoredPacksAtStartup(const Repositories& repositories) {
    // A builder is made just for this audit and dropped after it.
    EffectivePolicyBuilder(repositories.pathRules, repositories.appliedProtectionPacks).auditStoredPacks();
}

} // namespace pellmark
