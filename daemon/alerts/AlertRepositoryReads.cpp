// The read side of the alert store: the detail of one occurrence and the
// suppressions made from occurrences.
#include "daemon/alerts/AlertRepository.hpp"

#include "core/model/DaemonError.hpp"
#include "daemon/alerts/AlertRowReading.hpp"
#include "daemon/database/DatabaseDate.hpp"
#include "daemon/database/Sql.hpp"

namespace pellmark {

namespace {

// Joins the occurrence to its group, its latest event and that event's process identity. The
// aliases are the column names AlertRowReading::detail reads, with the event columns under the
// plain names the activity event record reads. Because the joins are inner joins, a missing group,
// event or identity row gives no row at all.
constexpr std::string_view detailStatement =
    "    SELECT\n"
    "        ao.id AS occurrence_id,\n"
    "        ao.alert_group_id AS alert_group_id,\n"
    "        ao.first_activity_event_id AS first_activity_event_id,\n"
    "        ao.latest_activity_event_id AS latest_activity_event_id,\n"
    "        ao.first_seen_at AS occurrence_first_seen_at,\n"
    "        ao.last_seen_at AS occurrence_last_seen_at,\n"
    "        ao.repeat_count AS occurrence_repeat_count,\n"
    "        ag.rule_reference_key AS rule_reference_key,\n"
    "        ag.rule_reference_kind AS rule_reference_kind,\n"
    "        ag.process_identity_kind AS process_identity_kind,\n"
    "        ag.process_identity_value AS process_identity_value,\n"
    "        ag.target_pattern AS target_pattern,\n"
    "        ag.operation AS alert_operation,\n"
    "        ag.decision AS alert_decision,\n"
    "            ae.id AS id,\n"
    "    ae.type AS type,\n"
    "    pi.process_path AS process_path,\n"
    "    ae.target_path AS target_path,\n"
    "    ae.timestamp AS timestamp,\n"
    "    ae.decision AS decision,\n"
    "    ae.pid AS pid,\n"
    "    ae.ppid AS ppid,\n"
    "    ae.uid AS uid,\n"
    "    pi.signing_id AS signing_id,\n"
    "    pi.team_id AS team_id,\n"
    "    ae.decision_source_type AS decision_source_type,\n"
    "    ae.decision_source_rule_id AS decision_source_rule_id\n"
    "    FROM alert_occurrences ao\n"
    "    JOIN alert_groups ag ON ag.id = ao.alert_group_id\n"
    "    JOIN activity_events ae ON ae.id = ao.latest_activity_event_id\n"
    "    JOIN process_identities pi ON pi.id = ae.process_identity_id\n"
    "    WHERE ao.id = ?\n"
    "    LIMIT 1";

// A global suppression has no reference, so it gets no key and no kind. The IFNULL comparison in
// findOrCreateSuppression relies on this.
std::optional<std::string> storageKey(const std::optional<RuleReference>& reference) {
    if (!reference) return std::nullopt;
    return reference->storageKey();
}

std::optional<std::string> kindText(const std::optional<RuleReference>& reference) {
    if (!reference) return std::nullopt;
    return std::string(rawValue(reference->kind));
}

} // namespace

std::optional<AlertDetail> AlertRepository::alertDetail(const UUID& occurrenceID) {
    return databaseManager_->read([&](SQLite::Database& db) -> std::optional<AlertDetail> {
        SQLite::Statement row = sql::prepare(db, detailStatement, {occurrenceID});
        // An unknown occurrence, and also one whose row does not decode, gives nothing.
        if (!row.executeStep()) return std::nullopt;
        return AlertRowReading::detail(row);
    });
}

AlertDetail AlertRepository::requireDetail(const UUID& occurrenceID) {
    auto detail = alertDetail(occurrenceID);
    // Runs its own read transaction, separate from any write the caller opens afterwards.
    if (!detail) throw DaemonError::invalidArgument("Unknown alert occurrence ID");
    return std::move(*detail);
}

AlertSuppression AlertRepository::createSuppression(const UUID& occurrenceID, AlertSuppressionScope scope) {
    const AlertDetail detail = requireDetail(occurrenceID);
    std::optional<RuleReference> reference;
    // Only the rule scope keeps the occurrence's reference; any other scope silences the identity
    // under every rule.
    if (scope == AlertSuppressionScope::ruleProcess) reference = detail.ruleReference;
    return findOrCreateSuppression(scope, reference, detail.processIdentity);
}

AlertSuppression AlertRepository::findOrCreateSuppression(AlertSuppressionScope scope,
                                                          const std::optional<RuleReference>& reference,
                                                          const AlertProcessIdentity& identity) {
    // The returned record carries the time in the form the database stores it.
    const Date now = DatabaseDate::asStored(clock_());
    return databaseManager_->write([&](SQLite::Database& db) {
        // IFNULL makes a missing key compare equal to another missing key. A plain = would never
        // match NULL, and each global request would add a duplicate row.
        SQLite::Statement existing = sql::prepare(db,
                                                  "    SELECT *\n"
                                                  "    FROM alert_suppressions\n"
                                                  "    WHERE scope = ?\n"
                                                  "      AND IFNULL(rule_reference_key, '') = IFNULL(?, '')\n"
                                                  "      AND process_identity_kind = ?\n"
                                                  "      AND process_identity_value = ?\n"
                                                  "    LIMIT 1",
                                                  {rawValue(scope), storageKey(reference), rawValue(identity.kind),
                                                   identity.value});
        if (existing.executeStep()) {
            // A matching row that does not decode falls through, and a second row is inserted
            // beside it.
            if (auto found = AlertRowReading::suppression(existing)) return std::move(*found);
        }
        // Finishes the SELECT before the INSERT writes on the same connection.
        existing.reset();
        // A new suppression has equal created and updated times.
        const AlertSuppression created{UUID::random(), scope, reference, identity, now, now};
        sql::execute(db,
                     "    INSERT INTO alert_suppressions\n"
                     "    (id, scope, rule_reference_key, rule_reference_kind, process_identity_kind,\n"
                     "     process_identity_value, created_at, updated_at)\n"
                     "    VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                     {created.id, rawValue(scope), storageKey(reference), kindText(reference),
                      rawValue(identity.kind), identity.value, now, now});
        return created;
    });
}

std::vector<AlertSuppression> AlertRepository::suppressions(const UUID& occurrenceID) {
    const AlertDetail detail = requireDetail(occurrenceID);
    return databaseManager_->read([&](SQLite::Database& db) {
        // Uses the same filter as the classifier's suppression check, so the list shows what
        // silences this occurrence's rule and identity, including global suppressions made from
        // other occurrences.
        SQLite::Statement rows = sql::prepare(db,
                                              "    SELECT *\n" + std::string(AlertRowReading::silencingSuppressions) +
                                                  "\n    ORDER BY created_at DESC",
                                              {rawValue(detail.processIdentity.kind), detail.processIdentity.value,
                                               "global_process", "rule_process", detail.ruleReference.storageKey()});
        std::vector<AlertSuppression> found;
        while (rows.executeStep()) {
            // Rows that do not decode are left out instead of failing the listing.
            if (auto suppression = AlertRowReading::suppression(rows)) found.push_back(std::move(*suppression));
        }
        return found;
    });
}

bool AlertRepository::deleteSuppression(const UUID& id) {
    // False when no row had the id.
    return databaseManager_->write(
        [&](SQLite::Database& db) { return sql::execute(db, "DELETE FROM alert_suppressions WHERE id = ?", {id}) > 0; });
}

} // namespace pellmark
