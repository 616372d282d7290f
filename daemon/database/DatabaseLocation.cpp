/*
 * Builds the database path by prefixing productionPath with TOLVANE_ROOT once its trailing slashes
 * are stripped; an unset, empty or "/" root gives the production path.
 */
#include "daemon/database/DatabaseLocation.hpp"

#include <cstdlib>

namespace pellmark::DatabaseLocation {

std::string databasePath(const char* rootOverride) {
    if (rootOverride == nullptr || *rootOverride == '\0') return productionPath;
    std::string root = rootOverride;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root == "/") return productionPath;
    return root + productionPath;
}

std::string defaultDatabasePath() { return databasePath(std::getenv("TOLVANE_ROOT")); }

} // namespace pellmark::DatabaseLocation
