/*
 * Implements the activity store on SQLite through the database manager. A write computes each
 * event's process identity key, looks up known row ids in the shared cache, and hands everything
 * to ActivityBatchWriter inside one writer transaction, caching the resolved ids only afterwards.
 * Reads build the SQL text and its arguments together, as either one filtered statement or a union
 * of per-decision branches, and decode rows into events. Retention deletes by timestamp,
 * optionally with a per-decision reserve. A retroactive rule first narrows candidates in SQL, then
 * checks each row with RetroactiveRuleSelection before relabelling it.
 */
#include "daemon/database/ActivityRepository.hpp"

#include <limits>
#include <unordered_set>

#include "daemon/database/ActivityBatchWriter.hpp"
#include "daemon/database/ActivityEventRecord.hpp"
#include "daemon/database/ActivityFilterConditions.hpp"
#include "daemon/database/RetroactiveRuleSelection.hpp"
#include "daemon/database/RowDecoding.hpp"
#include "daemon/database/Sql.hpp"

namespace pellmark {

namespace {

// The stored decision codes that keep a reserve.
constexpr int denyCode = 2;
constexpr int deferredDenyCode = 4;
constexpr int deferredAllowCode = 3;

// The row, count and candidate queries share this text, so all of them use the same join.
constexpr std::string_view fromAndJoin =
    " FROM activity_events ae JOIN process_identities pi ON pi.id = ae.process_identity_id";

// Built once on first use. Each column is aliased, so the single query and the outer SELECT * of
// the per-decision union expose the same column names.
const std::string& rowSelection() {
    static const std::string text =
        "SELECT ae.id AS id, ae.type AS type, pi.process_path AS process_path, ae.target_path AS target_path, "
        "ae.timestamp AS timestamp, ae.decision AS decision, ae.pid AS pid, ae.ppid AS ppid, ae.uid AS uid, "
        "pi.signing_id AS signing_id, pi.team_id AS team_id, ae.decision_source_type AS decision_source_type, "
        "ae.decision_source_rule_id AS decision_source_rule_id" +
        std::string(fromAndJoin);
    return text;
}

// This clamps at the int64 maximum instead of overflowing; only a positive b can overflow upward,
// and the caller passes an offset raised to at least 0. For example, max - 5 plus 10 gives max.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
    return a + b;
}

// Rows that do not make an event (a code out of range, an id that is no
// UUID, a column that cannot be read) are left out.
std::vector<ActivityEvent> events(SQLite::Statement& rows) {
    std::vector<ActivityEvent> result;
    while (rows.executeStep()) {
        try {
            // fromRow can throw RowDecodingError and toActivityEvent can return empty; either way
            // the row is skipped and stepping continues.
            if (auto event = ActivityEventRecord::fromRow(rows).toActivityEvent()) result.push_back(std::move(*event));
        } catch (const RowDecodingError&) {
        }
    }
    return result;
}

struct Statement {
    std::string text;
    sql::Arguments arguments;
};

Statement singleQuery(const std::optional<ActivityFilter>& filter, std::optional<std::int64_t> limit,
                      std::optional<std::int64_t> offset) {
    ActivityFilterConditions where = ActivityFilterConditions::of(filter);
    // The where clause and its arguments come from one conditions object, so placeholders and
    // values line up in order.
    Statement statement{rowSelection() + where.whereClause() + " ORDER BY timestamp DESC", std::move(where.arguments)};
    if (limit) {
        // An offset is added only after a limit, since SQLite accepts OFFSET only as part of a
        // LIMIT clause.
        statement.text += " LIMIT ?";
        statement.arguments.emplace_back(*limit);
        if (offset) {
            statement.text += " OFFSET ?";
            statement.arguments.emplace_back(*offset);
        }
    }
    return statement;
}

// One branch per decision, each ordered and limited on its own so that the
// index on (decision, timestamp) serves it; only the branches' rows are
// merged. Gives the same page as the single statement.
Statement perDecisionQuery(const ActivityFilter& filter, std::int64_t limit, std::optional<std::int64_t> offset) {
    // Every branch applies its own decision test, so the remaining conditions are built with the
    // second argument false and repeated in each branch.
    const ActivityFilterConditions shared = ActivityFilterConditions::of(filter, false);
    // Each branch must return every row the outer page could need. For example, limit 50 and
    // offset 100 give 150 per branch, and the outer query then applies LIMIT 50 OFFSET 100 to the
    // merged rows. A negative offset counts as 0 here.
    const std::int64_t branchLimit = saturatingAdd(limit, std::max<std::int64_t>(0, offset.value_or(0)));
    Statement statement{"SELECT * FROM (", {}};
    bool first = true;
    for (const std::int64_t code : ActivityFilterConditions::decisionCodes(filter)) {
        if (!first) statement.text += " UNION ALL ";
        first = false;
        // Each branch is wrapped in its own subquery because SQLite allows ORDER BY and LIMIT only
        // at the end of a compound SELECT, not on its members.
        statement.text += "SELECT * FROM (" + rowSelection() + " WHERE ae.decision = ?";
        if (!shared.conditions.empty()) statement.text += " AND " + shared.joined();
        statement.text += " ORDER BY timestamp DESC LIMIT ?)";
        // Arguments are appended in placeholder order: the decision, the shared conditions, then
        // the branch limit.
        statement.arguments.emplace_back(code);
        statement.arguments.insert(statement.arguments.end(), shared.arguments.begin(), shared.arguments.end());
        statement.arguments.emplace_back(branchLimit);
    }
    statement.text += ") ORDER BY timestamp DESC LIMIT ?";
    statement.arguments.emplace_back(limit);
    if (offset) {
        statement.text += " OFFSET ?";
        statement.arguments.emplace_back(*offset);
    }
    return statement;
}

} // namespace

ActivityRepository::ActivityRepository(std::shared_ptr<DatabaseManager> databaseManager,
                                       std::size_t identityCacheCapacity)
    : databaseManager_(std::move(databaseManager)),
      processIdentityCache_(std::make_shared<ProcessIdentityIDCache>(identityCacheCapacity)) {}

void ActivityRepository::insert(const ActivityEvent& event) { insertBatch({event}); }

void ActivityRepository::insertBatch(const std::vector<ActivityEvent>& events) { write(events, false); }

std::vector<RejectedActivityEvent> ActivityRepository::insertBatchIsolatingRejected(
    const std::vector<ActivityEvent>& events) {
    return write(events, true);
}

std::vector<RejectedActivityEvent> ActivityRepository::write(const std::vector<ActivityEvent>& events,
                                                             bool isolatingRejected) {
    // An empty list opens no transaction.
    if (events.empty()) return {};
    std::vector<ProcessIdentityKey> keys;
    keys.reserve(events.size());
    std::vector<ProcessIdentityKey> distinct;
    std::unordered_set<ProcessIdentityKey> seen;
    for (const ActivityEvent& event : events) {
        keys.push_back(ProcessIdentityKey::of(event));
        // keys holds one key per event, aligned by index, while distinct holds each key once in
        // first-seen order for the cache lookup.
        if (seen.insert(keys.back()).second) distinct.push_back(keys.back());
    }
    const ProcessIdentityIDCache::IDs cached = processIdentityCache_->ids(distinct);
    const auto mode = isolatingRejected ? ActivityBatchWriter::Mode::isolatingRejected
                                        : ActivityBatchWriter::Mode::allOrNothing;
    // The lambda captures by reference and runs on the writer. If it throws, the cache store below
    // is skipped.
    ActivityBatchWriter::Outcome outcome = databaseManager_->write(
        [&](SQLite::Database& db) { return ActivityBatchWriter::write(db, events, keys, cached, mode); });
    // Only ids of a committed transaction are remembered.
    processIdentityCache_->store(outcome.resolvedIDs);
    return std::move(outcome.rejected);
}

std::vector<ActivityEvent> ActivityRepository::query(const std::optional<ActivityFilter>& filter,
                                                     std::optional<std::int64_t> limit,
                                                     std::optional<std::int64_t> offset) {
    if (ActivityFilterConditions::matchesNothing(filter)) return {};
    // The per-decision form needs at least two included decisions and a non-negative limit. For
    // example, deny and allow with limit 50 take it, while no limit or a single decision falls
    // back to singleQuery.
    const bool perDecision = filter && filter->includeDecisions && filter->includeDecisions->size() >= 2 && limit &&
                             *limit >= 0;
    const Statement statement = perDecision ? perDecisionQuery(*filter, *limit, offset) : singleQuery(filter, limit, offset);
    return databaseManager_->read([&](SQLite::Database& db) {
        SQLite::Statement rows = sql::prepare(db, statement.text, statement.arguments);
        return events(rows);
    });
}

std::int64_t ActivityRepository::count(const std::optional<ActivityFilter>& filter) {
    if (ActivityFilterConditions::matchesNothing(filter)) return 0;
    const ActivityFilterConditions where = ActivityFilterConditions::of(filter);
    // COUNT(*) always yields a row; value_or(0) covers a missing value.
    return databaseManager_->read([&](SQLite::Database& db) -> std::int64_t {
        return sql::fetchInteger(db, "SELECT COUNT(*)" + std::string(fromAndJoin) + where.whereClause(), where.arguments)
            .value_or(0);
    });
}

std::int64_t ActivityRepository::deleteEvents(Date olderThan) {
    return databaseManager_->write([&](SQLite::Database& db) -> std::int64_t {
        return sql::execute(db, "DELETE FROM activity_events WHERE timestamp < ?", {olderThan});
    });
}

std::int64_t ActivityRepository::pruneEvents(std::int64_t keepingNewest, std::int64_t reservePerDecision) {
    return databaseManager_->write([&](SQLite::Database& db) -> std::int64_t {
        // Below 1 every row is deleted, which also keeps OFFSET from going negative.
        if (keepingNewest < 1) return sql::execute(db, "DELETE FROM activity_events");
        // The timestamp of the n-th newest event, found through the index
        // instead of counting rows.
        const auto cutoff = sql::fetchText(db,
                                           "SELECT timestamp FROM activity_events "
                                           "ORDER BY timestamp DESC LIMIT 1 OFFSET ?",
                                           {keepingNewest - 1});
        if (!cutoff) return 0;
        if (reservePerDecision < 1) {
            // The strict < keeps every row that shares the cutoff timestamp, so slightly more than
            // keepingNewest rows can remain.
            return sql::execute(db, "DELETE FROM activity_events WHERE timestamp < ?", {*cutoff});
        }
        // The limited select is wrapped so that it can be a member of the UNION ALL below.
        const std::string newestOfDecision =
            "SELECT id FROM (SELECT id FROM activity_events WHERE decision = ? ORDER BY timestamp DESC LIMIT ?)";
        // The arguments run in placeholder order: the cutoff, then a decision code and the reserve
        // for each of the three branches.
        return sql::execute(db,
                            "DELETE FROM activity_events WHERE timestamp < ? AND id NOT IN (" + newestOfDecision +
                                " UNION ALL " + newestOfDecision + " UNION ALL " + newestOfDecision + ")",
                            {*cutoff, denyCode, reservePerDecision, deferredDenyCode, reservePerDecision,
                             deferredAllowCode, reservePerDecision});
    });
}

std::int64_t ActivityRepository::applyRuleRetroactively(const Rule& rule) {
    const auto narrowing = RetroactiveRuleSelection::narrowing(rule);
    // A rule with no narrowing affects no stored event, so no write transaction is opened.
    if (!narrowing) return 0;
    const std::int64_t decisionCode = ActivityEventRecord::code(rule.action);
    const std::int64_t ruleSourceCode = ActivityEventRecord::code(DecisionSource::rule(rule.id));
    return databaseManager_->write([&](SQLite::Database& db) -> std::int64_t {
        std::vector<std::string> covered;
        SQLite::Statement candidates = sql::prepare(db,
                                                    "SELECT ae.id, ae.type, ae.target_path, pi.process_path, "
                                                    "pi.signing_id, pi.team_id" +
                                                        std::string(fromAndJoin) + " WHERE " + narrowing->conditions,
                                                    narrowing->arguments);
        while (candidates.executeStep()) {
            // A NULL column becomes nullopt; the two paths then fall back to an empty string,
            // while the signing and team ids stay optional.
            const auto text = [&](int column) -> std::optional<std::string> {
                const SQLite::Column value = candidates.getColumn(column);
                if (value.isNull()) return std::nullopt;
                return value.getString();
            };
            const RetroactiveRuleSelection::StoredEvent event{
                .type = candidates.getColumn(1).getInt64(),
                .targetPath = text(2).value_or(""),
                .processPath = text(3).value_or(""),
                .signingID = text(4),
                .teamID = text(5),
            };
            // Covered ids are collected first, so no row is updated while the candidate query is
            // still stepping.
            if (RetroactiveRuleSelection::covers(rule, event)) covered.push_back(candidates.getColumn(0).getString());
        }
        // One statement is prepared and rebound for each id; the sum of exec's changed-row counts
        // is the result.
        SQLite::Statement relabel(db,
                                  "UPDATE activity_events "
                                  "SET decision = ?, decision_source_type = ?, decision_source_rule_id = ? "
                                  "WHERE id = ?");
        std::int64_t changed = 0;
        for (const std::string& id : covered) {
            sql::rebind(relabel, {decisionCode, ruleSourceCode, rule.id, id});
            changed += relabel.exec();
        }
        return changed;
    });
}

} // namespace pellmark
