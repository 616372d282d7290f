// What a failure underneath the database layer says: the text shown for it,
// its SQLite result code, and whether it means the file itself is damaged.
//
// Only damage may make the manager set the database aside. A busy or locked
// file, a permission problem, a full disk or an I/O error says nothing about
// the file's content: setting the file aside for one of those would throw
// away every user's history because of a passing condition.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace pellmark {

enum class FailureNature {
    // The file is not a database, is corrupt, or its schema cannot be
    // brought up to date.
    damage,
    // The environment failed (busy, locked, permission, full disk, I/O,
    // memory): worth another try, never a reason to discard the file.
    transient,
    // Anything else; reported, never repaired.
    other,
};

// The localised description: what() of the error, "SQLite error N: ..." for
// an SQLite failure, a fixed text for a non-standard exception.
std::string describeFailure(const std::exception_ptr& error);

// The primary SQLite result code under the failure, if any.
std::optional<int> sqliteResultCode(const std::exception_ptr& error);

FailureNature natureOfSqliteCode(int primaryCode);

} // namespace pellmark
