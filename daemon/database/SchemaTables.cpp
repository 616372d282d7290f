/*
 * Creates each table of the daemon database and its indexes, one function per table. Every
 * statement uses IF NOT EXISTS, so calling a function on an existing database leaves that table
 * and its indexes as they are; no column is added to a table that already exists. Foreign keys
 * link path rules to profiles, events to process identities, occurrences to alert groups, and
 * webhook deliveries to both sinks and occurrences. SQLite applies their ON DELETE actions only on
 * connections that enable foreign-key enforcement.
 */
#include "daemon/database/SchemaTables.hpp"

namespace pellmark::SchemaTables {

void createApplicationProfiles(SQLite::Database& db) {
    // observed_signature_result_data is added by the second migration, so
    // that every database ends with the same column order.
    db.exec(R"(CREATE TABLE IF NOT EXISTS application_profiles (
    id TEXT NOT NULL PRIMARY KEY,
    display_name TEXT NOT NULL,
    icon_data BLOB,
    identity_tier TEXT NOT NULL,
    identity_value TEXT NOT NULL,
    bundle_path TEXT,
    created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL,
    first_seen_at DATETIME,
    last_seen_at DATETIME,
    total_event_count INTEGER NOT NULL DEFAULT 0,
    blocked_count INTEGER NOT NULL DEFAULT 0,
    allowed_count INTEGER NOT NULL DEFAULT 0
))");
    // Unique over the identity pair, so a second profile with the same tier and value fails unless
    // the write carries a conflict clause.
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_profiles_identity "
            "ON application_profiles(identity_tier, identity_value)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_profiles_bundle_path ON application_profiles(bundle_path)");
}

// profile_id may be NULL, so a rule need not belong to a profile; deleting a profile deletes its
// rules by cascade.
void createPathRules(SQLite::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS path_rules (
    id TEXT NOT NULL PRIMARY KEY,
    profile_id TEXT REFERENCES application_profiles(id) ON DELETE CASCADE,
    target_path TEXT NOT NULL,
    target_path_is_regex BOOLEAN NOT NULL DEFAULT 0,
    operation TEXT NOT NULL DEFAULT 'any',
    action TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT 'user',
    created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL,
    identity_tier TEXT NOT NULL DEFAULT 'path',
    identity_value TEXT NOT NULL DEFAULT '*',
    signing_category TEXT NOT NULL DEFAULT 'any',
    alert_mode TEXT NOT NULL DEFAULT 'none'
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_path_rules_profile ON path_rules(profile_id)");
}

void createProcessIdentities(SQLite::Database& db) {
    // AUTOINCREMENT keeps SQLite from reusing the id of a deleted row.
    db.exec(R"(CREATE TABLE IF NOT EXISTS process_identities (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    process_path TEXT NOT NULL,
    signing_id TEXT,
    team_id TEXT,
    signing_id_key TEXT NOT NULL,
    team_id_key TEXT NOT NULL
))");
    // The index uses the NOT NULL key columns rather than signing_id and team_id. SQLite counts
    // NULLs in a unique index as distinct, so an index over the nullable columns would admit
    // duplicates whose identifiers are NULL.
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_process_identities_unique_identity "
            "ON process_identities(process_path, signing_id_key, team_id_key)");
}

void createActivityEvents(SQLite::Database& db) {
    // RESTRICT refuses to delete a process identity that any event still references.
    db.exec(R"(CREATE TABLE IF NOT EXISTS activity_events (
    id TEXT NOT NULL PRIMARY KEY,
    type INTEGER NOT NULL,
    process_identity_id INTEGER NOT NULL REFERENCES process_identities(id) ON DELETE RESTRICT,
    target_path TEXT,
    pid INTEGER,
    ppid INTEGER,
    uid INTEGER,
    decision INTEGER NOT NULL,
    decision_source_type INTEGER NOT NULL DEFAULT 3,
    decision_source_rule_id TEXT,
    timestamp DATETIME NOT NULL
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_events_timestamp ON activity_events(timestamp)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_activity_events_process_identity ON activity_events(process_identity_id)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_activity_events_decision ON activity_events(decision)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_activity_events_target_path ON activity_events(target_path)");
    // The leading spaces and newline are whitespace in the SQL text, which SQLite ignores.
    db.exec("    CREATE INDEX IF NOT EXISTS idx_activity_events_decision_timestamp\n"
            "    ON activity_events(decision, timestamp DESC)");
}

// The composite key keeps one row per date, process path and event type.
void createDailyStats(SQLite::Database& db) {
    // updated_at is whole Unix seconds here, unlike every other table.
    db.exec(R"(CREATE TABLE IF NOT EXISTS daily_stats (
    date INTEGER NOT NULL,
    process_path TEXT NOT NULL,
    event_type TEXT NOT NULL,
    blocked_count INTEGER NOT NULL DEFAULT 0,
    allowed_count INTEGER NOT NULL DEFAULT 0,
    pending_count INTEGER NOT NULL DEFAULT 0,
    total_events INTEGER NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL,
    pending_allow_count INTEGER NOT NULL DEFAULT 0,
    pending_deny_count INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (date, process_path, event_type)
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_daily_stats_date ON daily_stats(date)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_daily_stats_process ON daily_stats(process_path)");
}

void createSettings(SQLite::Database& db) {
    // The primary key keeps one value per setting key.
    db.exec(R"(CREATE TABLE IF NOT EXISTS settings (
    key TEXT NOT NULL PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at DATETIME NOT NULL
))");
}

void createAppliedProtectionPacks(SQLite::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS applied_protection_packs (
    id TEXT NOT NULL PRIMARY KEY,
    pack_id TEXT NOT NULL,
    materialized_target_path TEXT NOT NULL,
    initial_source TEXT NOT NULL,
    created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL
))");
    // A pack can be applied only once to each materialized target path.
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_applied_protection_packs_pack_scope "
            "ON applied_protection_packs(pack_id, materialized_target_path)");
}

void createRuleAlertOverrides(SQLite::Database& db) {
    // These names must match RuleAlertOverrideRecord::columnNames, because the record operations
    // name columns explicitly.
    db.exec(R"(CREATE TABLE IF NOT EXISTS rule_alert_overrides (
    rule_reference_key TEXT NOT NULL PRIMARY KEY,
    rule_reference_kind TEXT NOT NULL,
    user_rule_id TEXT,
    pack_id TEXT,
    applied_pack_id TEXT,
    pack_rule_id TEXT,
    system_rule_id TEXT,
    alert_mode TEXT NOT NULL,
    created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_rule_alert_overrides_kind ON rule_alert_overrides(rule_reference_kind)");
}

void createAlertGroups(SQLite::Database& db) {
    // The decision is its text form here, not the code of activity_events.
    db.exec(R"(CREATE TABLE IF NOT EXISTS alert_groups (
    id TEXT NOT NULL PRIMARY KEY,
    group_key TEXT NOT NULL,
    rule_reference_key TEXT NOT NULL,
    rule_reference_kind TEXT NOT NULL,
    process_identity_kind TEXT NOT NULL,
    process_identity_value TEXT NOT NULL,
    target_pattern TEXT NOT NULL,
    operation TEXT NOT NULL,
    decision TEXT NOT NULL,
    first_seen_at DATETIME NOT NULL,
    last_seen_at DATETIME NOT NULL,
    repeat_count INTEGER NOT NULL DEFAULT 0,
    latest_activity_event_id TEXT,
    created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL
))");
    // group_key is unique, so there is at most one group per key.
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_alert_groups_group_key ON alert_groups(group_key)");
}

void createAlertOccurrences(SQLite::Database& db) {
    // The activity-event columns carry no reference: pruning activity must
    // not take alerts with it.
    db.exec(R"(CREATE TABLE IF NOT EXISTS alert_occurrences (
    id TEXT NOT NULL PRIMARY KEY,
    alert_group_id TEXT NOT NULL REFERENCES alert_groups(id) ON DELETE CASCADE,
    first_activity_event_id TEXT,
    latest_activity_event_id TEXT,
    first_seen_at DATETIME NOT NULL,
    last_seen_at DATETIME NOT NULL,
    repeat_count INTEGER NOT NULL DEFAULT 0,
    notification_delivered_at DATETIME,
    created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_alert_occurrences_group_last_seen "
            "ON alert_occurrences(alert_group_id, last_seen_at)");
}

void createAlertSuppressions(SQLite::Database& db) {
    // The rule reference columns may be NULL here, unlike the process identity columns.
    db.exec(R"(CREATE TABLE IF NOT EXISTS alert_suppressions (
    id TEXT NOT NULL PRIMARY KEY,
    scope TEXT NOT NULL,
    rule_reference_key TEXT,
    rule_reference_kind TEXT,
    process_identity_kind TEXT NOT NULL,
    process_identity_value TEXT NOT NULL,
    created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_alert_suppressions_lookup "
            "ON alert_suppressions(scope, rule_reference_key, process_identity_kind, process_identity_value)");
}

void createAlertWebhookSinks(SQLite::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS alert_webhook_sinks (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    endpoint_url TEXT NOT NULL,
    secret TEXT NOT NULL,
    is_enabled BOOLEAN NOT NULL DEFAULT 1,
    created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_alert_webhook_sinks_enabled ON alert_webhook_sinks(is_enabled)");
}

void createAlertWebhookDeliveries(SQLite::Database& db) {
    // A delivery is deleted along with either its sink or its occurrence.
    db.exec(R"(CREATE TABLE IF NOT EXISTS alert_webhook_deliveries (
    id TEXT NOT NULL PRIMARY KEY,
    sink_id TEXT NOT NULL REFERENCES alert_webhook_sinks(id) ON DELETE CASCADE,
    occurrence_id TEXT NOT NULL REFERENCES alert_occurrences(id) ON DELETE CASCADE,
    status TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    next_attempt_at DATETIME,
    last_error TEXT,
    created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL
))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_alert_webhook_deliveries_lookup "
            "ON alert_webhook_deliveries(status, next_attempt_at)");
    // At most one delivery per sink and occurrence pair.
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_alert_webhook_deliveries_sink_occurrence "
            "ON alert_webhook_deliveries(sink_id, occurrence_id)");
}

} // namespace pellmark::SchemaTables
