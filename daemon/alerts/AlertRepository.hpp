// The alert store: turns stored activity into alert groups and occurrences
// (classify), reads the full view of one occurrence (alertDetail), and
// keeps the suppressions that silence a process for one rule or for all.
//
// An event becomes an alert when its decision came from a rule whose alert
// mode in force is notify, or when it is a refused suspension (always, under
// the fixed tamper-guard reference). Alerts of the same rule, process
// identity, target pattern, operation and decision share a group; within a
// group an event less than `quietPeriod` after the latest occurrence's last
// event extends that occurrence, a later one opens a new occurrence.
//
// The store holds no state of its own, only the database manager; copies
// may be used from any thread. A classified batch runs in one write
// transaction, each event inside a savepoint of its own: an event whose rows
// the database refuses (a constraint, a damaged row) is left without an
// alert, counted and logged, and the rest of the batch is still recorded.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "daemon/alerts/AlertDetailFetching.hpp"
#include "daemon/alerts/AlertSuppressionManaging.hpp"
#include "daemon/database/AlertClassifying.hpp"
#include "daemon/database/DatabaseManager.hpp"

namespace pellmark {

class AlertRepository final : public AlertClassifying, public AlertDetailFetching, public AlertSuppressionManaging {
public:
    static constexpr double defaultQuietPeriod = 7200;
    // The reference of refused suspensions: "system:tamper-suspend-guard".
    static const RuleReference& tamperGuardReference();

    explicit AlertRepository(std::shared_ptr<DatabaseManager> databaseManager,
                             double quietPeriod = defaultQuietPeriod, std::function<Date()> clock = Date::now);

    // One result per event that is an alert (suppressed ones included), in
    // event order; an empty list touches nothing. Throws DatabaseError when
    // the transaction fails, and then nothing of the batch is stored.
    std::vector<AlertClassificationResult> classify(const std::vector<ActivityEvent>& events) override;

    std::optional<AlertDetail> alertDetail(const UUID& occurrenceID) override;

    AlertSuppression createSuppression(const UUID& occurrenceID, AlertSuppressionScope scope) override;
    std::vector<AlertSuppression> suppressions(const UUID& occurrenceID) override;
    bool deleteSuppression(const UUID& id) override;

    // Events whose alert rows the database refused, since start.
    std::uint64_t skippedEventCount() const { return skippedEventCount_.load(); }

private:
    std::optional<AlertClassificationResult> classifyOne(SQLite::Database& db, const ActivityEvent& event);
    AlertSuppression findOrCreateSuppression(AlertSuppressionScope scope, const std::optional<RuleReference>& reference,
                                             const AlertProcessIdentity& identity);
    AlertDetail requireDetail(const UUID& occurrenceID);

    const std::shared_ptr<DatabaseManager> databaseManager_;
    const double quietPeriod_;
    const std::function<Date()> clock_;
    std::atomic<std::uint64_t> skippedEventCount_{0};
};

} // namespace pellmark
