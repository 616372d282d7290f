// The open database as the stores reach it: reads on a consistent snapshot,
// writes inside one transaction, and writer access outside any transaction
// (pragmas, checkpoints, VACUUM). Two implementations: DatabasePool for a
// file (one writer, several readers, write-ahead log) and DatabaseQueue for
// a single connection (the in-memory database).
//
// A body must not call back into the same writer: the writer connection is
// held for the whole body.
#pragma once

#include <chrono>
#include <functional>

#include <SQLiteCpp/Database.h>

namespace pellmark {

struct ConnectionConfiguration {
    // Runs on every connection the writer opens, after the toolkit's own
    // settings (busy time-out, foreign keys); a failure fails that opening.
    std::function<void(SQLite::Database&)> prepareConnection;
    // How long a statement waits for a lock held by another connection
    // before it fails with SQLITE_BUSY.
    std::chrono::milliseconds busyTimeout{5000};
    // Reader connections are opened on demand, up to this many.
    int maximumReaderCount = 5;
};

class DatabaseWriter {
public:
    using Body = std::function<void(SQLite::Database&)>;

    virtual ~DatabaseWriter() = default;

    // Runs the body in a read-only transaction; the body sees one snapshot.
    virtual void read(const Body& body) = 0;
    // Runs the body in one transaction on the writer connection: committed
    // when it returns, rolled back when it throws.
    virtual void write(const Body& body) = 0;
    // Runs the body on the writer connection outside any transaction.
    virtual void writeWithoutTransaction(const Body& body) = 0;
};

// The settings every connection gets before its own preparation: the busy
// time-out, and foreign keys enforced (SQLite leaves them off by default,
// and no cascade of the schema works without them).
void applyConnectionDefaults(SQLite::Database& db, const ConnectionConfiguration& configuration);

// Runs the body between BEGIN (the given form) and COMMIT, rolling back when
// the body or the commit throws.
void runInTransaction(SQLite::Database& db, const char* begin, const DatabaseWriter::Body& body);

} // namespace pellmark
