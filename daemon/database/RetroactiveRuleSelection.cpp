#include "daemon/database/RetroactiveRuleSelection.hpp"

#include "core/model/ESEventType.hpp"
#include "core/model/SigningCategory.hpp"
#include "core/policy/CompiledSigningIdPattern.hpp"
#include "core/policy/GlobMatcher.hpp"
#include "daemon/database/SqlPatterns.hpp"

namespace pellmark::RetroactiveRuleSelection {

namespace {

// The identity constraint that decides for the rule, as the rule engine
// takes it: the first one present. An empty team identifier counts as none.
enum class Constraint { unverifiable, signingID, teamID, processPattern };

Constraint decidingConstraint(const Rule& rule) {
    if (rule.matchCdhash || rule.matchBinaryHash) return Constraint::unverifiable;
    if (rule.signingIdMatch) return Constraint::signingID;
    if (rule.matchTeamId && !rule.matchTeamId->empty()) return Constraint::teamID;
    if (rule.matchCertificateHash) return Constraint::unverifiable;
    return Constraint::processPattern;
}

// Patterns the matcher can never meet: an empty glob, or a
// signing-identifier pattern that does not compile.
bool matchesNothing(const PathPattern& pattern) { return !pattern.isAny() && pattern.pattern().empty(); }

void addPrefix(Narrowing& narrowing, std::string_view column, std::string_view literalPrefix) {
    if (literalPrefix.empty()) return;
    narrowing.conditions += std::string(" AND ") + std::string(column) + " GLOB ?";
    narrowing.arguments.emplace_back(SqlPatterns::globPrefixPattern(literalPrefix));
}

bool pathMatches(const PathPattern& pattern, std::string_view path) {
    switch (pattern.kind()) {
    case PathPattern::Kind::any: return true;
    case PathPattern::Kind::glob: return GlobMatcher::matches(pattern.pattern(), path);
    case PathPattern::Kind::regex: return GlobMatcher::matchesRegex(pattern.pattern(), path);
    }
    return false;
}

bool operationCovers(FileOperation operation, std::int64_t type) {
    switch (operation) {
    case FileOperation::any: return true;
    case FileOperation::read: return type == rawValue(ESEventType::authOpen);
    case FileOperation::write:
        return type == rawValue(ESEventType::notifyWrite) || type == rawValue(ESEventType::authUnlink) ||
               type == rawValue(ESEventType::authRename);
    }
    return false;
}

} // namespace

std::optional<Narrowing> narrowing(const Rule& rule) {
    if (rule.action.isDeferredOutcome()) return std::nullopt;
    // An expression target is matched event by event below, with no
    // prefix to narrow the read: the dashboard stores a recorded path that
    // holds "*", "?" or "[" as an anchored expression, and a rule made from
    // such an event must settle it like any other.
    if (matchesNothing(rule.targetPattern)) return std::nullopt;
    // No signer class is stored: only a rule that admits every class can be
    // shown to match.
    if (!matches(rule.signingCategory, std::nullopt)) return std::nullopt;

    Narrowing narrowing;
    narrowing.conditions = "ae.decision IN (3, 4)";
    if (rule.targetPattern.kind() == PathPattern::Kind::glob) {
        addPrefix(narrowing, "ae.target_path", SqlPatterns::literalPrefixOfGlob(rule.targetPattern.pattern()));
    }
    switch (rule.operation) {
    case FileOperation::any: break;
    case FileOperation::read: narrowing.conditions += " AND ae.type = 0"; break;
    case FileOperation::write: narrowing.conditions += " AND ae.type IN (2, 3, 4)"; break;
    }

    switch (decidingConstraint(rule)) {
    case Constraint::unverifiable: return std::nullopt;
    case Constraint::signingID: {
        const SigningIdMatch& match = *rule.signingIdMatch;
        if (match.kind() == SigningIdMatch::Kind::exact) {
            narrowing.conditions += " AND pi.signing_id = ?";
            narrowing.arguments.emplace_back(match.value());
            break;
        }
        const auto pattern = CompiledSigningIdPattern::compile(match.value());
        if (!pattern) return std::nullopt;
        if (pattern->kind() == CompiledSigningIdPattern::Kind::prefix) {
            addPrefix(narrowing, "pi.signing_id", pattern->text());
        } else {
            narrowing.conditions += " AND pi.signing_id IS NOT NULL";
        }
        break;
    }
    case Constraint::teamID:
        narrowing.conditions += " AND pi.team_id = ?";
        narrowing.arguments.emplace_back(*rule.matchTeamId);
        break;
    case Constraint::processPattern:
        if (matchesNothing(rule.processPattern)) return std::nullopt;
        if (rule.processPattern.kind() == PathPattern::Kind::glob) {
            addPrefix(narrowing, "pi.process_path", SqlPatterns::literalPrefixOfGlob(rule.processPattern.pattern()));
        }
        break;
    }
    return narrowing;
}

bool covers(const Rule& rule, const StoredEvent& event) {
    if (!operationCovers(rule.operation, event.type)) return false;
    if (!pathMatches(rule.targetPattern, event.targetPath)) return false;
    switch (decidingConstraint(rule)) {
    case Constraint::unverifiable: return false;
    case Constraint::signingID: {
        const SigningIdMatch& match = *rule.signingIdMatch;
        if (!event.signingID) return false;
        if (match.kind() == SigningIdMatch::Kind::exact) return *event.signingID == match.value();
        const auto pattern = CompiledSigningIdPattern::compile(match.value());
        return pattern && pattern->matches(*event.signingID);
    }
    case Constraint::teamID: return event.teamID && *event.teamID == *rule.matchTeamId;
    case Constraint::processPattern: return pathMatches(rule.processPattern, event.processPath);
    }
    return false;
}

} // namespace pellmark::RetroactiveRuleSelection
