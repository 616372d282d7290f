/*
 * Builds a readable explanation of one recorded access: three lines from the event, then either
 * five or six lines about the winning rule and its origin, or one line chosen by the event's
 * decision source. The lines are joined by line feeds under a fixed title. Each helper maps an
 * enum to fixed English text, with a fallback after its switch for values outside the listed
 * cases.
 */
#include "core/policy/EffectivePolicyExplainer.hpp"

#include <vector>

namespace pellmark::EffectivePolicyExplainer {

namespace {

// The event names are fixed ASCII texts.
std::string lowercased(std::string_view text) {
    // Only ASCII capitals change and every other byte passes through, so a multibyte UTF-8
    // sequence is never altered: "Read" becomes "read".
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A deferred decision reads as "Pending" whatever its immediate action is.
std::string_view outcomeWord(const Decision& decision) {
    switch (decision.kind()) {
    case Decision::Kind::allow: return "Allowed";
    case Decision::Kind::deny: return "Blocked";
    case Decision::Kind::deferred: return "Pending";
    }
    return "Pending";
}

// The rule's action as an imperative word, unlike outcomeWord's past-tense wording for the
// recorded event.
std::string_view actionWord(const Decision& action) {
    switch (action.kind()) {
    case Decision::Kind::allow: return "Allow";
    case Decision::Kind::deny: return "Block";
    case Decision::Kind::deferred: return "Ask";
    }
    return "Ask";
}

// A pack rule is named by its title and identifier only when its pack metadata is present;
// otherwise the line stays generic.
std::string winningRuleLine(const EffectivePolicySourceMetadata& metadata) {
    switch (metadata.source) {
    case RuleSource::user: return "Winning rule: User-authored rule";
    case RuleSource::pack:
        if (metadata.pack) {
            return "Winning rule: Protection Pack '" + metadata.pack->packTitle + "' (" + metadata.pack->packID + ")";
        }
        return "Winning rule: Pack-derived rule";
    case RuleSource::system: return "Winning rule: System rule";
    case RuleSource::mdm: return "Winning rule: MDM rule";
    }
    return "Winning rule: System rule";
}

// Regular expressions carry a "regex:" prefix so they read differently from globs, which are shown
// as written.
std::string patternText(const PathPattern& pattern) {
    switch (pattern.kind()) {
    case PathPattern::Kind::any: return "*";
    case PathPattern::Kind::glob: return pattern.pattern();
    case PathPattern::Kind::regex: return "regex:" + pattern.pattern();
    }
    return "*";
}

// The rule's most specific process constraint only, even when it has several.
std::string identityDescription(const Rule& rule) {
    // Checked from most to least specific and only the first present constraint is described; hash
    // constraints are named, never printed.
    if (rule.matchCdhash) return "CDHash";
    if (rule.matchBinaryHash) return "Binary Hash";
    // An exact signing-ID match reads "Signing ID = x"; any other kind reads "Signing ID matches
    // x".
    if (rule.signingIdMatch) {
        const std::string_view relation =
            rule.signingIdMatch->kind() == SigningIdMatch::Kind::exact ? "Signing ID = " : "Signing ID matches ";
        return std::string(relation) + rule.signingIdMatch->value();
    }
    if (rule.matchTeamId) return "Team ID = " + *rule.matchTeamId;
    if (rule.matchCertificateHash) return "Certificate Hash";
    if (rule.processPattern.isAny()) return "Any process";
    return "Process path matches " + patternText(rule.processPattern);
}

std::string_view operationName(FileOperation operation) {
    switch (operation) {
    case FileOperation::any: return "Any";
    case FileOperation::read: return "Read";
    case FileOperation::write: return "Write";
    }
    return "Any";
}

// Reached only when no entry won, so a rule or global-rule source here means the recorded rule no
// longer resolves.
std::string_view withoutRuleLine(const DecisionSource& source) {
    switch (source.kind()) {
    case DecisionSource::Kind::rule:
    case DecisionSource::Kind::globalRule:
        return "The recorded event references a rule that is no longer present in the current compiled policy.";
    case DecisionSource::Kind::categoryDefault:
        return "No compiled rule matched this activity row. The effective policy fell back to the default decision.";
    case DecisionSource::Kind::failOpen:
        return "No compiled rules were available, so the daemon fell back to fail-open behavior.";
    case DecisionSource::Kind::protectionPaused:
        return "Protection was paused when this activity was recorded, so access was allowed by pause mode.";
    case DecisionSource::Kind::tamperGuard: return "Pellmark's built-in tamper protection blocked this action.";
    }
    // A kind outside the cases adds an empty line.
    return "";
}

} // namespace

EffectivePolicyExplanation explain(const ActivityEvent& activityEvent,
                                   const std::optional<EffectivePolicyEntry>& winningEntry) {
    std::vector<std::string> lines{
        "Recorded event: " + std::string(outcomeWord(activityEvent.decision)) + " " +
            lowercased(displayName(activityEvent.type)) + " access",
        "Process: " + activityEvent.processPath,
        "Target: " + activityEvent.targetPath,
    };
    if (winningEntry) {
        const Rule& rule = winningEntry->rule;
        const EffectivePolicySourceMetadata& metadata = winningEntry->sourceMetadata;
        // Taken from the rule's action rather than the event's recorded decision, so the two lines
        // can disagree when the policy has changed since the event.
        lines.push_back("Compiled policy result: " + std::string(actionWord(rule.action)));
        lines.push_back(winningRuleLine(metadata));
        lines.push_back("Rule identity: " + identityDescription(rule));
        lines.push_back("Rule target: " + patternText(rule.targetPattern));
        lines.push_back("Rule operation: " + std::string(operationName(rule.operation)));
        // Only pack rules get this sixth line.
        if (metadata.pack) lines.push_back("Applied pack target: " + metadata.pack->materializedTargetPath);
    } else {
        lines.emplace_back(withoutRuleLine(activityEvent.source));
    }

    EffectivePolicyExplanation explanation{.title = "Decision Explanation"};
    // A line feed goes before every line but the first, so the message has none after its last
    // line.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) explanation.message += '\n';
        explanation.message += lines[i];
    }
    return explanation;
}

} // namespace pellmark::EffectivePolicyExplainer
