// Where the daemon keeps its database: /var/lib/pellmark/pellmark.db, or the
// same path under $TOLVANE_ROOT when development and test runs relocate the
// system's files.
#pragma once

#include <string>

namespace pellmark::DatabaseLocation {

inline constexpr const char* productionPath = "/var/lib/pellmark/pellmark.db";

// `rootOverride` is the value of TOLVANE_ROOT (nullptr or empty: unset).
std::string databasePath(const char* rootOverride);
// The path for this process's environment.
std::string defaultDatabasePath();

} // namespace pellmark::DatabaseLocation
