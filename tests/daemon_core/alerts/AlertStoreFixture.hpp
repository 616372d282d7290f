// A real database file with the activity, path-rule and alert stores over
// it, a clock the test sets, and builders for notifying rules and the
// events they decide.
#pragma once

#include <gtest/gtest.h>

#include "daemon/ActivityTestSupport.hpp"
#include "daemon/alerts/AlertRepository.hpp"
#include "daemon/alerts/RuleAlertOverrideRepository.hpp"
#include "daemon/alerts/RuleAlertOverrideRepository.hpp"
#include "daemon/database/ActivityRepository.hpp"
#include "daemon/database/AppliedProtectionPackRepository.hpp"
#include "daemon/database/PathRuleRepository.hpp"

namespace pellmark::testsupport {

// Members are built in declaration order, so the database exists before each repository is built
// over its manager.
class AlertStoreFixture : public ::testing::Test {
protected:
    FileDatabase database;
    Date now = Date::fromUnix(1741700000);
    std::shared_ptr<ActivityRepository> activity = std::make_shared<ActivityRepository>(database.manager);
    std::shared_ptr<PathRuleRepository> pathRules = std::make_shared<PathRuleRepository>(database.manager);
    // The alert repository calls this clock each time it needs the time, and the clock returns the
    // current value of now, so tests move time by assigning to now.
    std::shared_ptr<AlertRepository> alerts =
        std::make_shared<AlertRepository>(database.manager, AlertRepository::defaultQuietPeriod, [this] { return now; });

    // Stores a deny rule for any identity with fixed creation times. Tests pass another target
    // when they need a second, separate rule.
    PathRule storeRule(RuleAlertMode mode, RuleSource source = RuleSource::user,
                       std::string target = "/home/alice/.ssh/**") {
        PathRule rule{.id = UUID::random(),
                      .profileID = std::nullopt,
                      .targetPattern = PathPattern::glob(std::move(target)),
                      .action = Decision::deny(),
                      .source = source,
                      .identityValue = "*",
                      .alertMode = mode,
                      .createdAt = Date::fromUnix(100),
                      .updatedAt = Date::fromUnix(100)};
        pathRules->insert(rule);
        return rule;
    }

    // An event the rule decided, stored like the persistence batcher does.
    ActivityEvent decidedBy(const UUID& ruleID, double unixSeconds, EventSpec spec = {}) {
        // Whatever the caller set, the source, time and decision are overwritten, so the event is
        // a denial made by that rule.
        spec.source = DecisionSource::rule(ruleID);
        spec.unixSeconds = unixSeconds;
        spec.decision = Decision::deny();
        return stored(makeEvent(spec));
    }
    // Inserts the event as a one-event batch and returns it so tests can compare IDs and
    // timestamps.
    ActivityEvent stored(ActivityEvent event) {
        activity->insertBatch({event});
        return event;
    }

    // Opens a fresh connection per call. An empty where clause counts the whole table.
    std::int64_t rows(const std::string& table, const std::string& where = "") {
        auto db = database.connection();
        return countRows(db, table, where);
    }
    void execute(const std::string& statement) {
        auto db = database.connection();
        db.exec(statement);
    }
};

} // namespace pellmark::testsupport
