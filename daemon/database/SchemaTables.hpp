// The tables and indexes of the daemon's database, each created with IF NOT
// EXISTS so that a migration may meet a table an earlier release made.
#pragma once

#include <SQLiteCpp/Database.h>

namespace pellmark::SchemaTables {

void createApplicationProfiles(SQLite::Database& db);
void createPathRules(SQLite::Database& db);
void createProcessIdentities(SQLite::Database& db);
void createActivityEvents(SQLite::Database& db);
void createDailyStats(SQLite::Database& db);
void createSettings(SQLite::Database& db);
void createAppliedProtectionPacks(SQLite::Database& db);
void createRuleAlertOverrides(SQLite::Database& db);
void createAlertGroups(SQLite::Database& db);
void createAlertOccurrences(SQLite::Database& db);
void createAlertSuppressions(SQLite::Database& db);
void createAlertWebhookSinks(SQLite::Database& db);
void createAlertWebhookDeliveries(SQLite::Database& db);

} // namespace pellmark::SchemaTables
