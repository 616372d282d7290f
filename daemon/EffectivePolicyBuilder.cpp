/*
 * Merges the stored path rules with the rules compiled from each applied protection pack into
 * EffectivePolicyEntry values, each tagged with where it came from. build returns all of them;
 * entry looks up one rule id, path rules first, then packs in stored order. Both narrow the packs
 * to one home directory through packsServing when one is given, and compile each pack afresh on
 * every call. A pack that cannot be compiled is logged and left out, with separate log lines for
 * building and for lookup, while auditStoredPacks compiles every stored pack unfiltered and only
 * logs the failures.
 */
#include "daemon/EffectivePolicyBuilder.hpp"

#include <exception>

#include "core/policy/ProtectionPackCatalog.hpp"
#include "core/policy/ProtectionPackCompilationError.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {

namespace {

// One applied pack compiled with the catalogue, or why it could not be.
struct PackCompilation {
    // unknownPack: the catalogue has no descriptor; unmaterializableTarget: a
    // ProtectionPackCompilationError was thrown; failed: any other std::exception.
    enum class Outcome { compiled, unknownPack, unmaterializableTarget, failed };

    Outcome outcome = Outcome::compiled;
    // In the catalogue's order; only when compiled.
    std::vector<Rule> rules;
    EffectivePolicyPackMetadata metadata;
    // The failure's description.
    std::string error;
};

// An unknown pack id returns before any compiling; rules and metadata are filled only on success,
// error only on a caught exception.
PackCompilation compile(const AppliedProtectionPack& pack) {
    using Outcome = PackCompilation::Outcome;
    const ProtectionPackDescriptor* descriptor = ProtectionPackCatalog::descriptor(pack.packID);
    if (!descriptor) return {.outcome = Outcome::unknownPack};
    try {
        return {.outcome = Outcome::compiled,
                .rules = descriptor->makeCompiledRules(pack.materializedTargetPath, RuleSource::pack, pack.createdAt,
                                                       pack.updatedAt),
                .metadata = {.appliedPackID = pack.id,
                             .packID = pack.packID,
                             .packTitle = descriptor->title,
                             .materializedTargetPath = pack.materializedTargetPath,
                             .initialSource = pack.initialSource}};
    } catch (const ProtectionPackCompilationError& error) {
        return {.outcome = Outcome::unmaterializableTarget, .error = error.what()};
    } catch (const std::exception& error) {
        return {.outcome = Outcome::failed, .error = error.what()};
    }
}

EffectivePolicyEntry pathRuleEntry(const PathRule& rule) {
    // Path-rule entries carry only their source and no pack metadata.
    return {.rule = rule.toRule(), .sourceMetadata = {.source = rule.source}};
}

EffectivePolicyEntry packRuleEntry(const Rule& rule, const EffectivePolicyPackMetadata& metadata) {
    // The same metadata is copied into every entry of a pack, so each rule names the pack it came
    // from.
    return {.rule = rule, .sourceMetadata = {.source = rule.source, .pack = metadata}};
}

// What build and entry say about a pack they leave out: the pack's
// identifier, and for a target it cannot be applied at, the target too.
struct SkippedPackLines {
    fmt::format_string<const std::string&> unknownPack;
    fmt::format_string<const std::string&, log::Private<const std::string&>> unmaterializableTarget;
    fmt::format_string<const std::string&> failed;
};

constexpr SkippedPackLines policyBuildLines{
    .unknownPack = "Skipping unknown protection pack during policy build: {}",
    .unmaterializableTarget = "Protection pack has unmaterializable target — rules are NOT enforced:\n{}\ntarget={}",
    .failed = "Protection pack failed to compile — rules are NOT enforced: {}",
};

constexpr SkippedPackLines targetedLookupLines{
    .unknownPack = "Skipping unknown protection pack during targeted policy lookup: {}",
    .unmaterializableTarget =
        "Skipping protection pack with unmaterializable target during targeted policy lookup:\n{}\ntarget={}",
    .failed = "Skipping protection pack due to compilation error during targeted policy lookup:\n{}",
};

// True when the pack compiled; otherwise says why it is left out.
bool usable(const PackCompilation& compilation, const AppliedProtectionPack& pack, const SkippedPackLines& lines,
            const log::Logger& logger) {
    // Every non-compiled outcome logs one line and falls through to return false; for failed, only
    // the pack id is logged here, not the error text.
    switch (compilation.outcome) {
    case PackCompilation::Outcome::compiled:
        return true;
    case PackCompilation::Outcome::unknownPack:
        logger.error(lines.unknownPack, pack.packID);
        break;
    case PackCompilation::Outcome::unmaterializableTarget:
        logger.error(lines.unmaterializableTarget, pack.packID, log::priv(pack.materializedTargetPath));
        break;
    case PackCompilation::Outcome::failed:
        logger.error(lines.failed, pack.packID);
        break;
    }
    return false;
}

} // namespace

EffectivePolicyBuilder::EffectivePolicyBuilder(
    std::shared_ptr<const PathRuleRepository> pathRuleRepository,
    std::shared_ptr<const AppliedProtectionPackRepository> appliedProtectionPackRepository)
    : pathRuleRepository_(std::move(pathRuleRepository)),
      appliedProtectionPackRepository_(std::move(appliedProtectionPackRepository)),
      logger_(&log::logger("effective-policy")) {}

std::vector<AppliedProtectionPack> EffectivePolicyBuilder::packsServing(
    const std::optional<std::string>& homeDirectory) const {
    // With no home directory every stored pack is returned, including ones the catalogue no longer
    // knows; compile then reports those as unknownPack.
    std::vector<AppliedProtectionPack> packs = appliedProtectionPackRepository_->fetchAll();
    if (!homeDirectory) return packs;
    // Another user's packs, and packs the catalogue no longer knows, are
    // dropped quietly: they are not this user's policy.
    std::erase_if(packs, [&](const AppliedProtectionPack& pack) {
        const ProtectionPackDescriptor* descriptor = ProtectionPackCatalog::descriptor(pack.packID);
        // A pack is kept only when the catalogue knows it and its stored target is the canonical
        // path for this home directory.
        return !descriptor || !descriptor->hasCanonicalMaterializedTargetPath(pack.materializedTargetPath, *homeDirectory);
    });
    return packs;
}

std::vector<EffectivePolicyEntry> EffectivePolicyBuilder::build(const std::optional<std::string>& homeDirectory) const {
    std::vector<EffectivePolicyEntry> entries;
    // Path rules come first, then each usable pack's rules, pack by pack in stored order and in
    // catalogue order within a pack; no rule ids are deduplicated.
    for (const PathRule& rule : pathRuleRepository_->fetchAll()) entries.push_back(pathRuleEntry(rule));
    for (const AppliedProtectionPack& pack : packsServing(homeDirectory)) {
        const PackCompilation compilation = compile(pack);
        if (!usable(compilation, pack, policyBuildLines, *logger_)) continue;
        for (const Rule& rule : compilation.rules) entries.push_back(packRuleEntry(rule, compilation.metadata));
    }
    return entries;
}

std::optional<EffectivePolicyEntry> EffectivePolicyBuilder::entry(
    const UUID& ruleID, const std::optional<std::string>& homeDirectory) const {
    // A path rule with this id wins over any pack rule with the same id; otherwise packs are
    // compiled in turn until one matches, so unusable packs ahead of the match are still logged.
    if (const std::optional<PathRule> rule = pathRuleRepository_->fetch(ruleID)) return pathRuleEntry(*rule);
    for (const AppliedProtectionPack& pack : packsServing(homeDirectory)) {
        const PackCompilation compilation = compile(pack);
        if (!usable(compilation, pack, targetedLookupLines, *logger_)) continue;
        for (const Rule& rule : compilation.rules) {
            if (rule.id == ruleID) return packRuleEntry(rule, compilation.metadata);
        }
    }
    return std::nullopt;
}

// noexcept: a failed fetch is logged and ends the audit, and compile turns a std::exception thrown
// while compiling into an outcome.
void EffectivePolicyBuilder::auditStoredPacks() const noexcept {
    std::vector<AppliedProtectionPack> packs;
    try {
        packs = appliedProtectionPackRepository_->fetchAll();
    } catch (const std::exception& error) {
        logger_->error("auditStoredPacks: failed to load packs: {}", error.what());
        return;
    }
    for (const AppliedProtectionPack& pack : packs) {
        const PackCompilation compilation = compile(pack);
        // Unknown packs get their own line, since they have no error text to report.
        if (compilation.outcome == PackCompilation::Outcome::unknownPack) {
            logger_->error("auditStoredPacks: pack has no catalog descriptor — cannot enforce: {}", pack.packID);
        } else if (compilation.outcome != PackCompilation::Outcome::compiled) {
            logger_->error("auditStoredPacks: pack failed compilation — rules are NOT enforced: {}\nerror={}",
                           pack.packID, compilation.error);
        }
    }
}

} // namespace pellmark
