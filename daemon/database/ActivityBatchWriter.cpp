/*
 * Writes a batch in two passes: first each distinct process identity key is mapped to a row id,
 * then one event row is inserted per event with that id. Writer holds three prepared statements
 * and reuses them across the batch, resetting each before binding. In isolating mode each
 * resolution and each insert runs guarded: a refusal of one statement's values is recorded against
 * the key or the event index and the batch goes on. Any other failure propagates and ends the
 * caller's transaction.
 */
#include "daemon/database/ActivityBatchWriter.hpp"

#include <sqlite3.h>

#include <optional>
#include <unordered_map>

#include <SQLiteCpp/Statement.h>

#include "daemon/database/ActivityEventRecord.hpp"
#include "daemon/database/ActivityRepositoryProcessIdentityError.hpp"
#include "daemon/database/DatabaseDate.hpp"
#include "daemon/database/DatabaseFailure.hpp"

namespace pellmark::ActivityBatchWriter {

namespace {

// On conflict no row comes back, which is how resolve knows the identity already exists and falls
// back to the select.
constexpr const char* insertIdentitySql =
    "INSERT INTO process_identities (process_path, signing_id, team_id, signing_id_key, team_id_key)\n"
    "VALUES (?, ?, ?, ?, ?)\n"
    "ON CONFLICT(process_path, signing_id_key, team_id_key) DO NOTHING\n"
    "RETURNING id";

// Matches the same three columns as the conflict target, so it finds the row the insert skipped.
constexpr const char* selectIdentitySql =
    "SELECT id\n"
    "FROM process_identities\n"
    "WHERE process_path = ?\n"
    "AND signing_id_key = ?\n"
    "AND team_id_key = ?";

constexpr const char* insertEventSql =
    "INSERT INTO activity_events (id, type, process_identity_id, target_path, pid, ppid, uid, decision, "
    "decision_source_type, decision_source_rule_id, timestamp)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// An absent value binds NULL.
template <class T>
void bindOptional(SQLite::Statement& statement, int index, const std::optional<T>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bind(index);
    }
}

// Whether a failed statement refused its own values while the transaction
// carries on. Full disks, I/O and lock failures, damage, and a transaction
// that SQLite already rolled back concern the whole write.
bool isRefusalOfOneStatement(SQLite::Database& db, const std::exception_ptr& error) {
    // Autocommit back on while the caller holds a transaction means SQLite has already ended it,
    // so the whole write is lost.
    if (sqlite3_get_autocommit(db.getHandle()) != 0) return false;
    const auto code = sqliteResultCode(error);
    // Only failures whose SQLite code is classed as FailureNature::other count as one statement's
    // refusal; an error with no SQLite code never does.
    return code && natureOfSqliteCode(*code) == FailureNature::other;
}

class Writer {
public:
    Writer(SQLite::Database& db, Mode mode)
        : db_(db), mode_(mode), insertIdentity_(db, insertIdentitySql), selectIdentity_(db, selectIdentitySql),
          insertEvent_(db, insertEventSql) {}

    Outcome run(const std::vector<ActivityEvent>& events, const std::vector<ProcessIdentityKey>& keys,
                const ProcessIdentityIDCache::IDs& cachedIDs) {
        // Starts from the cache's ids; ids resolved here go both into this working map and into
        // outcome.resolvedIDs, so cached keys never appear in the outcome.
        std::unordered_map<ProcessIdentityKey, std::int64_t> known = cachedIDs;
        std::unordered_map<ProcessIdentityKey, std::string> refusedKeys;
        Outcome outcome;
        for (const ProcessIdentityKey& key : keys) {
            // Each distinct key is resolved once even when many events share it, and a refused key
            // is not tried again.
            if (known.contains(key) || refusedKeys.contains(key)) continue;
            guarded([&] {
                const std::int64_t id = resolve(key);
                known.emplace(key, id);
                outcome.resolvedIDs.emplace(key, id);
            }, [&](std::string reason) { refusedKeys.emplace(key, std::move(reason)); });
        }

        for (std::size_t i = 0; i < events.size(); ++i) {
            const ProcessIdentityKey& key = keys[i];
            // An event whose key was refused is rejected with that key's reason, and its insert
            // never runs.
            if (const auto refused = refusedKeys.find(key); refused != refusedKeys.end()) {
                outcome.rejected.push_back({i, refused->second});
                continue;
            }
            const auto id = known.find(key);
            if (id == known.end()) {
                throw ActivityRepositoryProcessIdentityError(
                    ActivityRepositoryProcessIdentityError::Kind::missingResolvedIdentity, key.processPath);
            }
            guarded([&] { insert(events[i], id->second); },
                    [&](std::string reason) { outcome.rejected.push_back({i, std::move(reason)}); });
        }
        // A database that refuses everything refuses the write, not the
        // events: the caller keeps them for another try.
        if (!events.empty() && outcome.rejected.size() == events.size()) std::rethrow_exception(lastRefused_);
        return outcome;
    }

private:
    // Runs the step; in isolating mode a refusal of its values is reported
    // to `refused` instead of ending the write.
    template <class Step, class Refused>
    void guarded(Step step, Refused refused) {
        // All-or-nothing runs the step bare, so any exception leaves at once.
        if (mode_ == Mode::allOrNothing) return step();
        try {
            step();
        } catch (...) {
            const auto error = std::current_exception();
            // Failures of the write itself are rethrown unchanged.
            if (!isRefusalOfOneStatement(db_, error)) throw;
            // Kept so that run can rethrow a real database error when every event was refused.
            lastRefused_ = error;
            refused(describeFailure(error));
        }
    }

    std::int64_t resolve(const ProcessIdentityKey& key) {
        // Reset lets the statement run again for this key; all five parameters are bound afresh
        // below.
        insertIdentity_.tryReset();
        insertIdentity_.bind(1, key.processPath);
        bindOptional(insertIdentity_, 2, key.signingID);
        bindOptional(insertIdentity_, 3, key.teamID);
        insertIdentity_.bind(4, key.signingIDKey);
        insertIdentity_.bind(5, key.teamIDKey);
        std::optional<std::int64_t> id;
        while (insertIdentity_.executeStep()) id = insertIdentity_.getColumn(0).getInt64();
        if (id) return *id;

        selectIdentity_.tryReset();
        selectIdentity_.bind(1, key.processPath);
        selectIdentity_.bind(2, key.signingIDKey);
        selectIdentity_.bind(3, key.teamIDKey);
        if (selectIdentity_.executeStep()) return selectIdentity_.getColumn(0).getInt64();
        // Neither the insert nor the select produced a row, so the identity cannot be named.
        throw ActivityRepositoryProcessIdentityError(ActivityRepositoryProcessIdentityError::Kind::lookupFailed,
                                                     key.processPath);
    }

    // Texts are bound without copies: each lives until the statement has run.
    void insert(const ActivityEvent& event, std::int64_t identityID) {
        const std::string id = event.id.uuidString();
        const std::string timestamp = DatabaseDate::format(event.timestamp);
        const std::optional<UUID>& ruleID = event.source.ruleId();
        // Empty when there is no rule id; NULL is bound then instead of this text.
        const std::string ruleIDText = ruleID ? ruleID->uuidString() : std::string();
        // A refused insert leaves its error in the statement until reset;
        // that error belongs to the previous event.
        insertEvent_.tryReset();
        insertEvent_.bindNoCopy(1, id);
        // Type, decision and source are stored as integer codes, the same ones ActivityEventRecord
        // reads back.
        insertEvent_.bind(2, rawValue(event.type));
        insertEvent_.bind(3, identityID);
        insertEvent_.bindNoCopy(4, event.targetPath);
        if (event.processInfo) {
            insertEvent_.bind(5, event.processInfo->pid);
            insertEvent_.bind(6, event.processInfo->ppid);
        } else {
            // Without a process description, pid and ppid are NULL.
            insertEvent_.bind(5);
            insertEvent_.bind(6);
        }
        insertEvent_.bind(7); // uid: never known
        insertEvent_.bind(8, ActivityEventRecord::code(event.decision));
        insertEvent_.bind(9, ActivityEventRecord::code(event.source));
        if (ruleID) {
            insertEvent_.bindNoCopy(10, ruleIDText);
        } else {
            insertEvent_.bind(10);
        }
        insertEvent_.bindNoCopy(11, timestamp);
        // exec throws when the row is refused, and guarded turns that into a rejection in
        // isolating mode.
        insertEvent_.exec();
    }

    SQLite::Database& db_;
    const Mode mode_;
    SQLite::Statement insertIdentity_;
    SQLite::Statement selectIdentity_;
    SQLite::Statement insertEvent_;
    std::exception_ptr lastRefused_;
};

} // namespace

Outcome write(SQLite::Database& db, const std::vector<ActivityEvent>& events,
              const std::vector<ProcessIdentityKey>& keys, const ProcessIdentityIDCache::IDs& cachedIDs, Mode mode) {
    // A fresh Writer per call prepares the statements once for this batch and starts with no
    // recorded refusal.
    return Writer(db, mode).run(events, keys, cachedIDs);
}

} // namespace pellmark::ActivityBatchWriter
