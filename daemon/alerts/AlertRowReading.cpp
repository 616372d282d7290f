/*
 * Decodes alert rows by column name into detail and suppression records. Missing or unparsable
 * required values are caught as empty optionals, and RowDecoding throws for a NULL or mistyped
 * required column. The public detail and suppression wrappers turn any such exception into no
 * value, so callers only ever see a record or nothing.
 */
#include "daemon/alerts/AlertRowReading.hpp"

#include "daemon/database/ActivityEventRecord.hpp"
#include "daemon/database/RowDecoding.hpp"

namespace pellmark::AlertRowReading {

namespace {

// A NULL column, or text that is not a UUID, gives nothing.
std::optional<UUID> uuidColumn(const SQLite::Statement& row, std::string_view column) {
    const auto text = RowDecoding::optionalString(row, column);
    return text ? UUID::fromString(*text) : std::nullopt;
}

// Text that names no value of the enumeration gives nothing, the same as NULL.
template <RawEnumeration E>
std::optional<E> enumColumn(const SQLite::Statement& row, std::string_view column) {
    const auto text = RowDecoding::optionalString(row, column);
    return text ? enumFromRaw<E>(*text) : std::nullopt;
}

// Both kind and key must be stored, and even then fromStorageKey may refuse the key for that kind.
std::optional<RuleReference> referenceColumns(const SQLite::Statement& row) {
    const auto kind = enumColumn<RuleReference::Kind>(row, "rule_reference_kind");
    const auto key = RowDecoding::optionalString(row, "rule_reference_key");
    if (!kind || !key) return std::nullopt;
    return RuleReference::fromStorageKey(*key, *kind);
}

std::optional<AlertDetail> readDetail(const SQLite::Statement& row) {
    const auto occurrenceID = uuidColumn(row, "occurrence_id");
    const auto groupID = uuidColumn(row, "alert_group_id");
    const auto firstEventID = uuidColumn(row, "first_activity_event_id");
    const auto latestEventID = uuidColumn(row, "latest_activity_event_id");
    const auto reference = referenceColumns(row);
    const auto identityKind = enumColumn<AlertProcessIdentityKind>(row, "process_identity_kind");
    const auto operation = enumColumn<FileOperation>(row, "alert_operation");
    const auto decisionText = RowDecoding::optionalString(row, "alert_decision");
    const auto decision = decisionText ? Decision::fromStringValue(*decisionText) : std::nullopt;
    // Every required identifier and enumerated value must decode, or the whole detail is dropped.
    if (!occurrenceID || !groupID || !firstEventID || !latestEventID || !reference || !identityKind || !operation ||
        !decision) {
        return std::nullopt;
    }
    // The event is read from the same row, through the unaliased event columns of the detail
    // statement; an event that does not convert drops the detail.
    auto event = ActivityEventRecord::fromRow(row).toActivityEvent();
    if (!event) return std::nullopt;
    return AlertDetail{
        .occurrenceID = *occurrenceID,
        .groupID = *groupID,
        .firstActivityEventID = *firstEventID,
        .latestActivityEventID = *latestEventID,
        .ruleReference = *reference,
        .processIdentity = {*identityKind, RowDecoding::string(row, "process_identity_value")},
        .targetPattern = RowDecoding::string(row, "target_pattern"),
        .operation = *operation,
        .decision = *decision,
        .firstSeenAt = RowDecoding::date(row, "occurrence_first_seen_at"),
        .lastSeenAt = RowDecoding::date(row, "occurrence_last_seen_at"),
        .repeatCount = RowDecoding::int64(row, "occurrence_repeat_count"),
        .latestActivityEvent = std::move(*event),
    };
}

std::optional<AlertSuppression> readSuppression(const SQLite::Statement& row) {
    const auto id = uuidColumn(row, "id");
    const auto scope = enumColumn<AlertSuppressionScope>(row, "scope");
    const auto identityKind = enumColumn<AlertProcessIdentityKind>(row, "process_identity_kind");
    // The reference is not required here, because a global suppression stores none.
    if (!id || !scope || !identityKind) return std::nullopt;
    return AlertSuppression{
        .id = *id,
        .scope = *scope,
        .ruleReference = referenceColumns(row),
        .processIdentity = {*identityKind, RowDecoding::string(row, "process_identity_value")},
        .createdAt = RowDecoding::date(row, "created_at"),
        .updatedAt = RowDecoding::date(row, "updated_at"),
    };
}

} // namespace

// The public wrappers are where the "never throws" promise is kept.
std::optional<AlertDetail> detail(const SQLite::Statement& row) {
    try {
        return readDetail(row);
    } catch (const std::exception&) {
        return std::nullopt; // NULL or a value of another kind where one is required
    }
}

// Like detail, a failed read of any column gives nothing instead of an exception.
std::optional<AlertSuppression> suppression(const SQLite::Statement& row) {
    try {
        return readSuppression(row);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace pellmark::AlertRowReading
