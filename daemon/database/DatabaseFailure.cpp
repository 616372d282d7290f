/*
 * Inspects a captured exception by rethrowing it and catching by type, so an SQLite failure, a
 * DatabaseError and any other exception each give their text or code; natureOfSqliteCode sorts a
 * primary code into damage, transient or other.
 */
#include "daemon/database/DatabaseFailure.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "daemon/database/DatabaseError.hpp"

namespace pellmark {

std::string describeFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SQLite::Exception& e) {
        // SQLite::Exception derives from std::exception, so its handler must come first or the
        // code prefix is lost.
        return "SQLite error " + std::to_string(e.getErrorCode()) + ": " + e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

std::optional<int> sqliteResultCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SQLite::Exception& e) {
        // SQLiteCpp reports its own misuse (a missing column, a bad index)
        // with -1: that is no result of the engine.
        if (e.getErrorCode() < 0) return std::nullopt;
        // The mask keeps the primary code of an extended one: SQLITE_IOERR_READ, 266, becomes 10,
        // SQLITE_IOERR.
        return e.getErrorCode() & 0xFF;
    } catch (const DatabaseError& e) {
        return e.sqliteCode();
    } catch (...) {
        return std::nullopt;
    }
}

FailureNature natureOfSqliteCode(int primaryCode) {
    // Masking again lets an extended code be passed directly.
    switch (primaryCode & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return FailureNature::damage;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_INTERRUPT:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
    case SQLITE_AUTH:
        return FailureNature::transient;
    default:
        return FailureNature::other;
    }
}

} // namespace pellmark
