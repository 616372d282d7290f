#include "xpc/rules/FastPathProfiles.hpp"

#include <map>
#include <utility>

namespace pellmark {

namespace {

// Of tier 6, where every such rule has its process pattern compiled.
bool isPathRule(const CompiledRule& rule) { return !rule.rule.processIsAny; }

// A catch-all must meet every signer class: the class is not known here.
bool isCatchAll(const CompiledRule& rule) {
    return rule.targetIsAny() && rule.rule.signingCategory == SigningCategory::any;
}

DecisionSource sourceOf(const CompiledRule& rule) {
    return rule.isGlobal ? DecisionSource::globalRule(rule.rule.id) : DecisionSource::rule(rule.rule.id);
}

ProcessFastPath profileFor(const CompiledRule& catchAll, std::size_t globalGuardCount) {
    return ProcessFastPath{catchAll.rule.action, sourceOf(catchAll), catchAll.rule.operation, catchAll.specificityScore,
                           globalGuardCount, {}, false};
}

// Whether the rule may apply to an access of which the identity and the
// signer class are unknown. A pattern that ran out of time may have
// matched: the full evaluation, which decides what that means, must answer.
bool mayMatch(MatchOutcome outcome) { return outcome != MatchOutcome::noMatch; }

bool mayApply(const CompiledRule& rule, std::string_view targetPath, FileOperation operation) {
    return rule.appliesToOperation(operation) && mayMatch(rule.matchTarget(targetPath));
}

} // namespace

FastPathProfiles::FastPathProfiles(const Tiers& tiers) {
    for (int tier = 0; tier < CompiledRule::pathTier - 1; ++tier) {
        for (const CompiledRule& rule : tiers[tier]) identityGuards_.push_back(&rule);
    }
    const std::vector<CompiledRule>& tierSix = tiers[CompiledRule::pathTier - 1];
    // globalsBefore[i]: how many global rules rank above position i.
    std::vector<std::size_t> globalsBefore;
    globalsBefore.reserve(tierSix.size());
    for (const CompiledRule& rule : tierSix) {
        globalsBefore.push_back(globalRules_.size());
        if (!isPathRule(rule)) globalRules_.push_back(&rule);
        if (rule.rule.signingCategory != SigningCategory::any) ++signingCategoryRuleCount_;
    }
    buildGlobalFastPath(tierSix, globalsBefore);
    buildProcessFastPaths(tierSix, globalsBefore);
}

void FastPathProfiles::buildGlobalFastPath(const std::vector<CompiledRule>& tierSix,
                                           const std::vector<std::size_t>& globalsBefore) {
    for (std::size_t position = 0; position < tierSix.size(); ++position) {
        const CompiledRule& rule = tierSix[position];
        if (isPathRule(rule) || !isCatchAll(rule)) continue;
        // The first catch-all decides; a deferred one leaves the decision
        // to the user, which a shortcut must not take over.
        if (rule.rule.action.isDeferredOutcome()) return;
        ProcessFastPath profile = profileFor(rule, globalsBefore[position]);
        for (std::size_t above = 0; above < position; ++above) {
            if (isPathRule(tierSix[above])) profile.pathGuards.push_back(&tierSix[above]);
        }
        profile.pathGuardsNeedProcessMatch = true;
        globalFastPath_ = std::move(profile);
        return;
    }
}

void FastPathProfiles::buildProcessFastPaths(const std::vector<CompiledRule>& tierSix,
                                             const std::vector<std::size_t>& globalsBefore) {
    // Rules that share a process pattern share the answer of the pattern
    // test, so each distinct pattern is tested once per profile.
    std::map<std::pair<PathPattern::Kind, std::string_view>, std::size_t> patternNumbers;
    std::vector<std::size_t> patternOf(tierSix.size(), 0);
    // The first catch-all of each process pattern text, in rank order.
    std::map<std::string_view, std::size_t> catchAllByText;
    std::vector<std::size_t> catchAlls;
    for (std::size_t position = 0; position < tierSix.size(); ++position) {
        const CompiledRule& rule = tierSix[position];
        if (!isPathRule(rule)) continue;
        const PathPattern& pattern = rule.processPattern->pattern;
        patternOf[position] =
            patternNumbers.try_emplace({pattern.kind(), pattern.pattern()}, patternNumbers.size()).first->second;
        if (isCatchAll(rule) && catchAllByText.try_emplace(pattern.pattern(), position).second) {
            catchAlls.push_back(position);
        }
    }

    std::size_t patternTests = 0;
    for (const std::size_t position : catchAlls) {
        const CompiledRule& catchAll = tierSix[position];
        const std::string& processText = catchAll.processPattern->pattern.pattern();
        if (catchAll.rule.action.isDeferredOutcome()) continue;
        // The profile is found by a process path equal to the pattern's
        // text; the catch-all must then actually match that path.
        if (catchAll.matchProcessPath(processText) != MatchOutcome::match) continue;

        ProcessFastPath profile = profileFor(catchAll, globalsBefore[position]);
        std::vector<signed char> matchesPattern(patternNumbers.size(), -1);
        bool withinLimits = true;
        for (std::size_t above = 0; above < position && withinLimits; ++above) {
            const CompiledRule& rule = tierSix[above];
            if (!isPathRule(rule)) continue;
            signed char& known = matchesPattern[patternOf[above]];
            if (known < 0) {
                withinLimits = ++patternTests <= maxProcessPatternTests;
                known = mayMatch(rule.matchProcessPath(processText)) ? 1 : 0;
            }
            if (known == 1) profile.pathGuards.push_back(&rule);
            if (profile.pathGuards.size() > maxPathGuardsPerProfile) withinLimits = false;
        }
        if (!withinLimits) {
            if (patternTests > maxProcessPatternTests) return;
            continue;
        }
        processFastPaths_.emplace(processText, std::move(profile));
    }
}

const ProcessFastPath* FastPathProfiles::processFastPath(std::string_view processPattern) const {
    const auto found = processFastPaths_.find(processPattern);
    return found == processFastPaths_.end() ? nullptr : &found->second;
}

std::optional<EvaluationResult> FastPathProfiles::answer(std::string_view processPath, std::string_view targetPath,
                                                         FileOperation operation) const {
    if (const auto found = processFastPaths_.find(processPath); found != processFastPaths_.end()) {
        return apply(found->second, processPath, targetPath, operation);
    }
    if (globalFastPath_) return apply(*globalFastPath_, processPath, targetPath, operation);
    return std::nullopt;
}

std::optional<EvaluationResult> FastPathProfiles::apply(const ProcessFastPath& profile, std::string_view processPath,
                                                        std::string_view targetPath, FileOperation operation) const {
    if (profile.catchAllOperation != FileOperation::any && profile.catchAllOperation != operation) return std::nullopt;
    if (mayBeGuarded(profile, processPath, targetPath, operation)) return std::nullopt;
    return EvaluationResult{profile.catchAllDecision, profile.catchAllSource, true};
}

bool FastPathProfiles::mayBeGuarded(const ProcessFastPath& profile, std::string_view processPath,
                                    std::string_view targetPath, FileOperation operation) const {
    for (const CompiledRule* guard : identityGuards_) {
        if (mayApply(*guard, targetPath, operation)) return true;
    }
    for (std::size_t i = 0; i < profile.globalGuardCount; ++i) {
        if (mayApply(*globalRules_[i], targetPath, operation)) return true;
    }
    for (const CompiledRule* guard : profile.pathGuards) {
        if (mayApply(*guard, targetPath, operation) &&
            (!profile.pathGuardsNeedProcessMatch || mayMatch(guard->matchProcessPath(processPath)))) {
            return true;
        }
    }
    return false;
}

} // namespace pellmark
