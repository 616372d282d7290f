#include "daemon/database/DatabaseWriter.hpp"

#include <sqlite3.h>

namespace pellmark {

void applyConnectionDefaults(SQLite::Database& db, const ConnectionConfiguration& configuration) {
    db.setBusyTimeout(static_cast<int>(configuration.busyTimeout.count()));
    db.exec("PRAGMA foreign_keys = ON");
    if (configuration.prepareConnection) configuration.prepareConnection(db);
}

void runInTransaction(SQLite::Database& db, const char* begin, const DatabaseWriter::Body& body) {
    db.exec(begin);
    try {
        body(db);
        db.exec("COMMIT");
    } catch (...) {
        // A failed COMMIT leaves the transaction open; a failed statement
        // may already have ended it.
        if (sqlite3_get_autocommit(db.getHandle()) == 0) {
            try {
                db.exec("ROLLBACK");
            } catch (...) {
            }
        }
        throw;
    }
}

} // namespace pellmark
