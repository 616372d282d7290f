// The rule requests of the application: add one, add a batch, list,
// update, delete, and move a profile's rules to a new identity.
#include <map>

#include "core/policy/ApplicationProfile.hpp"
#include "core/policy/BundlePathResolver.hpp"
#include "daemon/AppDaemonHandler.hpp"
#include "daemon/ClientPath.hpp"
#include "daemon/RequestArguments.hpp"
#include "daemon/RuleValidation.hpp"

namespace pellmark {

namespace {

// A batch holding a rule that cannot be stored.
struct InvalidRuleInBatch : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A reason equal to "Rule has no match criteria" gives the bare "Invalid rule in batch"; any other
// reason, say "Pattern too long", gives "Invalid rule in batch: Pattern too long".
std::string invalidBatchText(const std::string& reason) {
    return reason == "Rule has no match criteria" ? "Invalid rule in batch" : "Invalid rule in batch: " + reason;
}

// Builds the rule a listing reports. A stored rule is returned as it stands unless it has a
// non-path tier and a profile ID found in profiles whose tier or value differ from the rule's;
// then it is rebuilt from the profile's identity, keeping every other field. Stored rows are not
// changed.
Rule normalizedRule(const PathRule& rule, const std::map<UUID, ApplicationProfile>& profiles,
                    const log::Logger& logger) {
    // Path-tier rules and rules with no profile keep their own identity.
    if (rule.identityTier == IdentityTier::path || !rule.profileID) return rule.toRule();
    const auto profile = profiles.find(*rule.profileID);
    // A rule whose profile is not in the map is reported as stored.
    if (profile == profiles.end()) return rule.toRule();
    if (profile->second.identityTier == rule.identityTier && profile->second.identityValue == rule.identityValue) {
        return rule.toRule();
    }
    logger.debug("getRules: normalized non-path identity for rule {}", rule.id.uuidString());
    return Rule::fromIdentity(rule.id, profile->second.identityTier, profile->second.identityValue,
                              rule.targetPattern, rule.operation, rule.action, rule.source, rule.signingCategory,
                              rule.alertMode, rule.createdAt, rule.updatedAt);
}

} // namespace

// MARK: - Conversion and profile inference

bool AppDaemonHandler::isReadableClientPath(const std::string& path, const char* label) const {
    // Only a DaemonError from checkClientPath is turned into false and logged with the caller's
    // label; any other exception reaches the caller.
    try {
        checkClientPath(path);
        return true;
    } catch (const DaemonError& error) {
        logger_.error("{}: not reading {}: {}", label, path, error.what());
        return false;
    }
}

// Returns nothing, without throwing for a std::exception, when the path is refused or the
// repository fails; otherwise the id of the profile the repository has or makes for that path.
std::optional<UUID> AppDaemonHandler::ensureProfile(const std::string& path) {
    if (!isReadableClientPath(path, "ensureProfile")) return std::nullopt;
    try {
        return dependencies_.repos.profiles->ensureProfile(path).id;
    } catch (const std::exception& error) {
        logger_.error("ensureProfile: failed for {}: {}", path, error.what());
        return std::nullopt;
    }
}

// Lookups go in order: a profile keyed by the exact tier and value; none without a process path;
// then the profile at the process's bundle path. A path-tier identity takes that profile or one
// ensured for the bundle path. Other tiers reuse the bundle profile only when its identity
// matches, else a profile keyed by the identity is found or created.
std::optional<UUID> AppDaemonHandler::inferProfileID(const EditingIdentity& identity,
                                                     const std::optional<std::string>& processPath) {
    const auto& profiles = *dependencies_.repos.profiles;
    // An exact identity match wins even when a process path is given.
    if (const auto profile = profiles.fetch(identity.tier, identity.value)) return profile->id;
    const auto notFound = [&] {
        logger_.debug("inferProfileID: no profile found for {}:{}", rawValue(identity.tier), identity.value);
        return std::nullopt;
    };
    if (!processPath) return notFound();
    const std::string bundlePath = BundlePathResolver::resolve(*processPath);
    const auto byBundle = profiles.fetchByBundlePath(bundlePath);
    if (identity.tier == IdentityTier::path) {
        if (byBundle) return byBundle->id;
        // ensureProfile yields nothing when the bundle path is refused or the repository fails,
        // which ends in notFound.
        if (const auto ensured = ensureProfile(bundlePath)) return ensured;
        return notFound();
    }
    // A profile at the same bundle path but keyed by, say, another signing ID is not reused for
    // this identity.
    if (byBundle && byBundle->identityTier == identity.tier && byBundle->identityValue == identity.value) {
        return byBundle->id;
    }
    // The identity value is offered to the display-name helpers only for the signingID tier.
    const std::optional<std::string> signingID =
        identity.tier == IdentityTier::signingID ? std::optional<std::string>(identity.value) : std::nullopt;
    // The profile is keyed by the identity, so a bundle path that may not be
    // read still gets one, named from the path alone.
    const bool readable = dependencies_.bundles && isReadableClientPath(bundlePath, "inferProfileID");
    const std::string displayName =
        readable ? BundlePathResolver::extractDisplayName(bundlePath, signingID, *dependencies_.bundles)
                 : BundlePathResolver::extractDisplayNameFromPath(bundlePath, signingID);
    return profiles.findOrCreate(identity.tier, identity.value, displayName, bundlePath, std::nullopt, false).id;
}

// Turns a request rule into the stored form: the identity comes from the rule, the profile from
// the caller or from inference over the process pattern, and for non-path tiers the profile's
// identity replaces the rule's when they differ.
PathRule AppDaemonHandler::convertRuleToPathRule(const Rule& rule, const std::optional<UUID>& requestedProfileID) {
    EditingIdentity identity = rule.deriveIdentity();
    // A process pattern that matches any process gives no path to infer from.
    const std::optional<std::string> processPath =
        rule.processPattern.isAny() ? std::nullopt : std::optional<std::string>(rule.processPattern.pattern());
    // A given profile ID, as updateRule passes, skips inference and so never creates a profile.
    const std::optional<UUID> profileID = requestedProfileID ? requestedProfileID : inferProfileID(identity, processPath);
    // A path-tier rule keeps its own identity even when its profile is keyed differently.
    if (identity.tier != IdentityTier::path && profileID) {
        const auto profile = dependencies_.repos.profiles->fetch(*profileID);
        if (profile && (profile->identityTier != identity.tier || profile->identityValue != identity.value)) {
            identity = EditingIdentity{profile->identityTier, profile->identityValue};
            logger_.debug("convertRuleToPathRule: normalized identity for rule {}", rule.id.uuidString());
        }
    }
    // The identity is written after fromRule so the stored rule carries the normalized tier and
    // value.
    PathRule converted = PathRule::fromRule(rule, profileID);
    converted.identityTier = identity.tier;
    converted.identityValue = std::move(identity.value);
    return converted;
}

// Applies one rule to recorded activity; the count is logged only when positive, and any
// std::exception is logged and dropped, since the client's reply has already been sent.
void AppDaemonHandler::resolveDeferred(const Rule& rule, const std::string& label) {
    try {
        const std::int64_t count = dependencies_.repos.activity->applyRuleRetroactively(rule);
        if (count > 0) logger_.info("{}: resolved {} deferred events", label, count);
    } catch (const std::exception& error) {
        logger_.error("{}: resolveDeferred failed: {}", label, error.what());
    }
}

// Rules are resolved one at a time in the order they were recorded.
void AppDaemonHandler::resolveDeferredInOrder(std::vector<Rule> rules, std::string label) {
    for (const Rule& rule : rules) resolveDeferred(rule, label);
}

// MARK: - Adding one rule

void AppDaemonHandler::addRule(Bytes rule, DataReply reply) {
    // The request only schedules work; decoding, storing and replying happen in runAddRule.
    startTask([this, rule = std::move(rule), reply = std::move(reply)]() mutable {
        runAddRule(std::move(rule), std::move(reply));
    });
}

// Order of steps: decode within maximumRecordBytes, validate, convert and plan against the
// profile's stored rules, write the plan, reply, then push rules and resolve deferred events for
// the rule the plan names.
void AppDaemonHandler::runAddRule(Bytes data, DataReply reply) {
    std::optional<Rule> decoded;
    try {
        decoded = decodeArgument<Rule>(data, maximumRecordBytes, "Rule");
    } catch (const DaemonError& error) {
        logger_.error("addRule: refused argument: {}", error.what());
        reply(std::nullopt, error);
        return;
    } catch (const std::exception& error) {
        logger_.error("addRule: failed to decode JSON: {}", error.what());
        reply(std::nullopt, DaemonError::ruleCreationFailed(error.what()));
        return;
    }
    const Rule& rule = *decoded;
    if (const auto reason = RuleValidation::invalidReason(rule)) {
        // Only the log differs; the reply carries the validator's reason in both cases.
        if (!RuleValidation::hasMatchCriteria(rule)) {
            logger_.error("addRule: rejected rule with no match criteria");
        } else {
            logger_.error("addRule: rejected rule: {}", *reason);
        }
        reply(std::nullopt, DaemonError::ruleCreationFailed(*reason));
        return;
    }

    // Given a value so the decision outlives the try; every path that gets past the try holds the
    // planner's decision instead.
    RulePersistenceDecision decision{.result = AddRuleResult::created(rule)};
    Bytes encoded;
    try {
        const PathRule converted = convertRuleToPathRule(rule, std::nullopt);
        // The comparison set is the rules stored under the same profile ID, which may be none.
        const auto stored = dependencies_.repos.pathRules->fetchRules(converted.profileID);
        // The planner may create the rule, update or delete stored ones, or report that an
        // existing rule already covers the request.
        decision = RulePersistencePlanner::planRulePersistence(converted, stored, dependencies_.clock());
        const std::string resultID = decision.result.rule().id.uuidString();
        // With no changes nothing is written; the reply still carries the result, merged or not.
        if (!decision.hasChanges()) {
            if (decision.result.wasMerged()) {
                logger_.info("addRule: existing rule already covers request, returning .merged for {}", resultID);
            }
        } else {
            std::vector<PathRule> inserting;
            std::vector<PathRule> updating;
            if (decision.createdRule) inserting.push_back(*decision.createdRule);
            if (decision.updatedRule) updating.push_back(*decision.updatedRule);
            // Inserts, updates and deletions go to the repository in a single applyBatch call.
            dependencies_.repos.pathRules->applyBatch(inserting, updating, decision.deletedRuleIDs);
            logger_.info("addRule: persisted normalized result for {}", resultID);
        }
        // Encoding stays inside the try so its failure is also reported as ruleCreationFailed.
        encoded = encodeReply(decision.result);
    } catch (const std::exception& error) {
        logger_.error("addRule: database error: {}", error.what());
        reply(std::nullopt, DaemonError::ruleCreationFailed(error.what()));
        return;
    }
    // The client gets its answer before the rules are pushed.
    reply(std::move(encoded), std::nullopt);

    // An unchanged request triggers no push and no deferred resolution.
    if (!decision.hasChanges()) return;
    // The deferred rule is captured by value and resolved only from the push's callback.
    pushRules([this, deferred = decision.ruleForDeferredResolution] {
        if (deferred) resolveDeferred(*deferred, "addRule");
    });
}

// MARK: - Adding a batch

void AppDaemonHandler::addRules(Bytes rules, DataReply reply) {
    // Work runs in runAddRules; this only schedules it.
    startTask([this, rules = std::move(rules), reply = std::move(reply)]() mutable {
        runAddRules(std::move(rules), std::move(reply));
    });
}

// Every rule is validated first. Each is then converted and planned against a per-profile copy of
// the stored rules, fetched once per profile ID, and each changing decision is applied to that
// copy, so a later rule in the batch is planned against the earlier ones as well as the stored
// rows.
BatchRulePlan AppDaemonHandler::planRuleBatch(const std::vector<Rule>& rules) {
    // Every rule is checked before any is converted, so a refused batch
    // creates no profile either.
    for (const Rule& rule : rules) {
        // The first invalid rule ends the whole batch with its reason.
        if (const auto reason = RuleValidation::invalidReason(rule)) throw InvalidRuleInBatch(*reason);
    }
    BatchRulePlan plan;
    // Rules without a profile share the entry keyed by an empty profile ID.
    std::map<std::optional<UUID>, std::vector<PathRule>> storedByProfile;
    for (const Rule& rule : rules) {
        const PathRule converted = convertRuleToPathRule(rule, std::nullopt);
        auto stored = storedByProfile.find(converted.profileID);
        if (stored == storedByProfile.end()) {
            stored = storedByProfile
                         .emplace(converted.profileID, dependencies_.repos.pathRules->fetchRules(converted.profileID))
                         .first;
        }
        const RulePersistenceDecision decision =
            RulePersistencePlanner::planRulePersistence(converted, stored->second, dependencies_.clock());
        plan.record(decision);
        // Without this step two equal rules in one batch would both be planned as new against the
        // same stored set.
        if (decision.hasChanges()) RulePersistencePlanner::applyDecision(stored->second, decision);
    }
    // Done once, after every rule in the batch has been planned.
    plan.keepLastDeferredRulePerID();
    return plan;
}

// Same shape as runAddRule, with maximumBatchBytes as the size limit and a single repository call
// for the whole plan.
void AppDaemonHandler::runAddRules(Bytes data, DataReply reply) {
    std::vector<Rule> rules;
    try {
        rules = decodeArgument<std::vector<Rule>>(data, maximumBatchBytes, "Rule batch");
    } catch (const DaemonError& error) {
        logger_.error("addRules: refused argument: {}", error.what());
        reply(std::nullopt, error);
        return;
    } catch (const std::exception& error) {
        logger_.error("addRules: failed to decode JSON: {}", error.what());
        reply(std::nullopt, DaemonError::ruleCreationFailed(error.what()));
        return;
    }
    BatchRulePlan plan;
    try {
        plan = planRuleBatch(rules);
    } catch (const InvalidRuleInBatch& invalid) {
        logger_.error("addRules: rejecting batch \u2014 invalid rule found ({})", invalid.what());
        reply(std::nullopt, DaemonError::ruleCreationFailed(invalidBatchText(invalid.what())));
        return;
    } catch (const std::exception& error) {
        logger_.error("addRules: conversion failed: {}", error.what());
        reply(std::nullopt, DaemonError::ruleCreationFailed(error.what()));
        return;
    }
    Bytes encoded;
    try {
        // A batch that changes nothing writes nothing, though the counts below are still logged.
        if (plan.hasChanges) {
            std::vector<PathRule> updating;
            // Updates are keyed by rule id, so each rule gets at most one update; only the rules
            // are passed on.
            for (const auto& [id, rule] : plan.updates) updating.push_back(rule);
            // The deleted ids are copied into a vector for applyBatch.
            const std::vector<UUID> deleting(plan.deletedIDs.begin(), plan.deletedIDs.end());
            dependencies_.repos.pathRules->applyBatch(plan.inserts, updating, deleting);
        }
        logger_.info("addRules: applied {} inserts, {} updates, and {} deletes in one transaction",
                     plan.inserts.size(), plan.updates.size(), plan.deletedIDs.size());
        encoded = encodeReply(plan.results);
    } catch (const std::exception& error) {
        logger_.error("addRules: database error: {}", error.what());
        reply(std::nullopt, DaemonError::ruleCreationFailed(error.what()));
        return;
    }
    reply(std::move(encoded), std::nullopt);

    // An unchanged batch triggers no push.
    if (!plan.hasChanges) return;
    // The deferred rules move into the callback and are resolved there in their recorded order.
    pushRules([this, deferred = std::move(plan.rulesForDeferredResolution)]() mutable {
        resolveDeferredInOrder(std::move(deferred), "addRules");
    });
}

// MARK: - Listing

void AppDaemonHandler::getRules(DataReply reply) {
    // Reads all stored rules and all profiles, indexes the profiles by id and reports each rule
    // through normalizedRule.
    startTask([this, reply = std::move(reply)] {
        performRequest(
            [this] {
                const auto stored = dependencies_.repos.pathRules->fetchAll();
                std::map<UUID, ApplicationProfile> profiles;
                for (auto& profile : dependencies_.repos.profiles->fetchAll()) {
                    // The key is taken first so it never comes from a moved-from profile.
                    const UUID id = profile.id;
                    profiles.emplace(id, std::move(profile));
                }
                std::vector<Rule> rules;
                rules.reserve(stored.size());
                for (const PathRule& rule : stored) rules.push_back(normalizedRule(rule, profiles, logger_));
                logger_.debug("getRules: returning {} rules from path_rules", rules.size());
                return std::optional<Bytes>(encodeReply(rules));
            },
            reply);
    });
}

// MARK: - Updating

void AppDaemonHandler::updateRule(Bytes rule, BoolErrorReply reply) {
    // Work runs in runUpdateRule; this only schedules it.
    startTask([this, rule = std::move(rule), reply = std::move(reply)]() mutable {
        runUpdateRule(std::move(rule), std::move(reply));
    });
}

// Decode, validate, load the stored rule by id, convert it under the stored profile, keep the
// stored id, profile and creation time, stamp a new update time, plan against the profile's other
// rules, then write.
void AppDaemonHandler::runUpdateRule(Bytes data, BoolErrorReply reply) {
    std::optional<Rule> decoded;
    try {
        decoded = decodeArgument<Rule>(data, maximumRecordBytes, "Rule");
    } catch (const DaemonError& error) {
        logger_.error("updateRule: refused argument: {}", error.what());
        reply(false, error);
        return;
    } catch (const std::exception& error) {
        // The log leaves out the error text; the reply carries it.
        logger_.error("updateRule: failed to decode JSON");
        reply(false, DaemonError::ruleUpdateFailed(error.what()));
        return;
    }
    const Rule& rule = *decoded;
    if (const auto reason = RuleValidation::invalidReason(rule)) {
        logger_.error("updateRule: rejected rule {}: {}", rule.id.uuidString(), *reason);
        reply(false, DaemonError::ruleUpdateFailed(*reason));
        return;
    }
    try {
        const auto stored = dependencies_.repos.pathRules->fetch(rule.id);
        // A rule id with no stored rule is answered with ruleNotFound.
        if (!stored) {
            logger_.error("updateRule: rule not found in path_rules {}", rule.id.uuidString());
            reply(false, DaemonError::ruleNotFound(rule.id));
            return;
        }
        // The stored profile ID is passed so the update never infers or creates a profile.
        const PathRule converted = convertRuleToPathRule(rule, stored->profileID);
        PathRule updated = converted;
        updated.id = stored->id;
        updated.profileID = stored->profileID;
        updated.createdAt = stored->createdAt;
        updated.updatedAt = dependencies_.clock();
        std::vector<PathRule> others = dependencies_.repos.pathRules->fetchRules(stored->profileID);
        // The rule itself is removed from the comparison set so the planner does not weigh it
        // against its own stored row.
        std::erase_if(others, [&](const PathRule& other) { return other.id == updated.id; });
        const RuleUpdateDecision decision =
            RulePersistencePlanner::planRuleUpdate(updated, others, dependencies_.clock());
        // No inserts: the updated rule and any deletions the planner chose are written in one
        // call.
        dependencies_.repos.pathRules->applyBatch({}, {decision.updatedRule}, decision.deletedRuleIDs);
    } catch (const std::exception& error) {
        logger_.error("updateRule: database error: {}", error.what());
        reply(false, DaemonError::ruleUpdateFailed(error.what()));
        return;
    }
    logger_.info("updateRule: updated rule {} in path_rules", rule.id.uuidString());
    reply(true, std::nullopt);
    // The push comes after the reply, with an empty callback, so an update resolves no deferred
    // events.
    pushRules([] {});
}

// MARK: - Deleting

void AppDaemonHandler::deleteRule(std::string ruleID, BoolErrorReply reply) {
    // Work runs in runDeleteRule; this only schedules it.
    startTask([this, ruleID = std::move(ruleID), reply = std::move(reply)]() mutable {
        runDeleteRule(std::move(ruleID), std::move(reply));
    });
}

void AppDaemonHandler::runDeleteRule(std::string text, BoolErrorReply reply) {
    // An unparsable id is refused as invalidArgument, logging at most maximumTextBytes of the
    // text.
    const auto id = parseUUIDArgument(text);
    if (!id) {
        logger_.error("deleteRule: invalid UUID string: {}", text.substr(0, maximumTextBytes));
        reply(false, DaemonError::invalidArgument("Invalid rule ID"));
        return;
    }
    bool deleted = false;
    try {
        // deleteRule returns false when no stored rule had the id.
        deleted = dependencies_.repos.pathRules->deleteRule(*id);
    } catch (const std::exception& error) {
        // A failed delete is a failure: the rule may well still be in force.
        logger_.error("deleteRule: failed to delete {}: {}", id->uuidString(), error.what());
        reply(false, DaemonError::ruleDeletionFailed(error.what()));
        return;
    }
    // Deleting an id that matches nothing is a ruleNotFound failure, not a success.
    if (!deleted) {
        logger_.error("deleteRule: no rule {} in path_rules", id->uuidString());
        reply(false, DaemonError::ruleNotFound(*id));
        return;
    }
    logger_.info("deleteRule: deleted rule {} from path_rules", id->uuidString());
    reply(true, std::nullopt);
    // The push comes only after a rule was really removed.
    pushRules([] {});
}

// MARK: - Migrating a profile's identity

void AppDaemonHandler::migrateRulesIdentity(std::string profileID, std::string identityTier,
                                            std::string identityValue, MigrationReply reply) {
    // Work runs in runMigrateRulesIdentity; this only schedules it.
    startTask([this, profileID = std::move(profileID), identityTier = std::move(identityTier),
               identityValue = std::move(identityValue), reply = std::move(reply)]() mutable {
        runMigrateRulesIdentity(std::move(profileID), std::move(identityTier), std::move(identityValue),
                                std::move(reply));
    });
}

// Checks run in order: the profile UUID, the tier, the global profile, the value's length and
// wildcard, then the validator's identity check; only then does the repository move the profile's
// rules and report how many it changed.
void AppDaemonHandler::runMigrateRulesIdentity(std::string profileText, std::string tierText, std::string value,
                                               MigrationReply reply) {
    // Every refusal replies false with a count of zero and an invalidArgument error.
    const auto refuse = [&](const std::string& text) { reply(false, 0, DaemonError::invalidArgument(text)); };
    const auto profileID = parseUUIDArgument(profileText);
    if (!profileID) {
        logger_.error("migrateRulesIdentity: invalid UUID string: {}", profileText.substr(0, maximumTextBytes));
        return refuse("Invalid profile ID format");
    }
    // A tier text longer than maximumTextBytes is refused without parsing.
    const auto tier = tierText.size() <= maximumTextBytes ? enumFromRaw<IdentityTier>(tierText) : std::nullopt;
    if (!tier) {
        logger_.error("migrateRulesIdentity: invalid identity tier: {}", tierText.substr(0, maximumTextBytes));
        // The reply echoes at most maximumTextBytes of the refused text.
        return refuse("Invalid identity tier: " + tierText.substr(0, maximumTextBytes));
    }
    // Rules of the global profile are never moved to another identity.
    if (*profileID == ApplicationProfile::globalProfile().id) {
        logger_.error("migrateRulesIdentity: attempted to migrate global profile rules");
        return refuse("Cannot migrate global profile rules");
    }
    // An empty value, or the path tier's "*", would turn the profile's rules
    // into rules for every process.
    if (value.empty() || value.size() > RuleValidation::maximumPatternBytes ||
        (*tier == IdentityTier::path && value == "*")) {
        logger_.error("migrateRulesIdentity: refused identity value for profile {}", profileText);
        return refuse("Identity value must name one application");
    }
    if (const auto reason = RuleValidation::invalidIdentityReason(*tier, value)) {
        logger_.error("migrateRulesIdentity: refused identity value for profile {}: {}", profileText, *reason);
        return refuse(*reason);
    }
    std::int64_t count = 0;
    try {
        // The repository returns the number of rules it moved; zero is a success.
        count = dependencies_.repos.pathRules->migrateRulesIdentity(*profileID, *tier, value);
    } catch (const std::exception& error) {
        logger_.error("migrateRulesIdentity: database error: {}", error.what());
        reply(false, 0, DaemonError::ruleUpdateFailed(error.what()));
        return;
    }
    logger_.info("migrateRulesIdentity: migrated {} rules for profile {}", count, profileText);
    reply(true, count, std::nullopt);
    // Rules are pushed only when at least one rule moved.
    if (count > 0) pushRules([] {});
}

} // namespace pellmark
