/*
 * Builds on an access pattern: a copy with a new glob, the operation its counts imply, a user rule
 * naming its process, and its keyed encoding, which leaves out absent identifiers.
 */
#include "core/model/AccessPattern.hpp"

#include "foundation/text/Whitespace.hpp"

namespace pellmark {

namespace {

// The identifier without white space or line breaks at either end; nothing
// when that leaves no text.
std::optional<std::string> trimmedIdentifier(const std::optional<std::string>& identifier) {
    // Absent and blank identifiers both give nothing, so a signing identifier of only spaces
    // counts as none.
    if (!identifier) return std::nullopt;
    const std::string_view trimmed = trimWhitespaceAndNewlines(*identifier);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

} // namespace

AccessPattern AccessPattern::withPathGlob(std::string glob) const {
    AccessPattern copy = *this;
    copy.pathGlob = std::move(glob);
    return copy;
}

// Any count at or below zero counts as none: reads 3 and writes 0 give read; reads 2 and writes 1
// give any; both at 0 also give any.
FileOperation AccessPattern::inferredOperation() const {
    if (actionCounts.reads > 0 && actionCounts.writes <= 0) return FileOperation::read;
    if (actionCounts.reads <= 0 && actionCounts.writes > 0) return FileOperation::write;
    return FileOperation::any;
}

Rule AccessPattern::makeUserRule(PathPattern targetPattern, Decision decision) const {
    std::optional<SigningIdMatch> signingIdMatch;
    std::optional<std::string> matchTeamId;
    if (auto signing = trimmedIdentifier(signingId)) {
        // The signing identifier is the stronger identity; the team is not
        // added on top of it.
        signingIdMatch = SigningIdMatch::exact(std::move(*signing));
    } else {
        // Reached only without a usable signing identifier; a blank team identifier also gives
        // nothing, which leaves the rule with neither a signing nor a team match.
        matchTeamId = trimmedIdentifier(teamId);
    }
    // The clock is read once, so the new rule's created and updated times are equal.
    const Date now = Date::now();
    return Rule{
        .id = UUID::random(),
        .signingIdMatch = std::move(signingIdMatch),
        .matchTeamId = std::move(matchTeamId),
        .processPattern = PathPattern::glob(processPath),
        .targetPattern = std::move(targetPattern),
        .operation = inferredOperation(),
        .action = decision,
        .source = RuleSource::user,
        .signingCategory = SigningCategory::any,
        .alertMode = RuleAlertMode::none,
        .createdAt = now,
        .updatedAt = now,
    };
}

// An absent signingId or teamId is left out of the encoding rather than written as null.
Value Codable<AccessPattern>::encode(const AccessPattern& pattern) {
    return KeyedEncoder()
        .encode("id", pattern.id)
        .encode("processPath", pattern.processPath)
        .encodeIfPresent("signingId", pattern.signingId)
        .encodeIfPresent("teamId", pattern.teamId)
        .encode("pathGlob", pattern.pathGlob)
        .encode("actionCounts", pattern.actionCounts)
        .encode("firstSeen", pattern.firstSeen)
        .encode("lastSeen", pattern.lastSeen)
        .encode("samplePaths", pattern.samplePaths)
        .encode("eventCount", pattern.eventCount)
        .finish();
}

// Every key except signingId and teamId must be present; those two decode to nothing when they are
// missing.
AccessPattern Codable<AccessPattern>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return AccessPattern{
        .id = keyed.decode<UUID>("id"),
        .processPath = keyed.decode<std::string>("processPath"),
        .signingId = keyed.decodeIfPresent<std::string>("signingId"),
        .teamId = keyed.decodeIfPresent<std::string>("teamId"),
        .pathGlob = keyed.decode<std::string>("pathGlob"),
        .actionCounts = keyed.decode<ActionCounts>("actionCounts"),
        .firstSeen = keyed.decode<Date>("firstSeen"),
        .lastSeen = keyed.decode<Date>("lastSeen"),
        .samplePaths = keyed.decode<std::vector<std::string>>("samplePaths"),
        .eventCount = keyed.decode<std::int64_t>("eventCount"),
    };
}

} // namespace pellmark
