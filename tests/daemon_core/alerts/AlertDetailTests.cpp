/*
 * Exercises the alert store's read side over a real database: reading one occurrence's full
 * detail, and creating, listing and deleting suppressions keyed by an occurrence. Each test stores
 * events decided by a notifying rule, classifies them into an occurrence, and then acts on that
 * occurrence's ID. The fixture's settable clock lets tests move time between calls. Raw SQL puts
 * rows into states the store must cope with.
 */
#include <gtest/gtest.h>

#include "core/model/DaemonError.hpp"
#include "daemon_core/alerts/AlertStoreFixture.hpp"

namespace pellmark {
namespace {

using testsupport::EventSpec;

class AlertDetailTests : public testsupport::AlertStoreFixture {
protected:
    PathRule rule = storeRule(RuleAlertMode::notify);

    // Classifies one stored event that the given rule decided at the given time and expects
    // exactly one result. Callers dereference its occurrence ID.
    AlertClassificationResult alertFor(const PathRule& on, double unixSeconds, EventSpec spec = {}) {
        const auto results = alerts->classify({decidedBy(on.id, unixSeconds, std::move(spec))});
        EXPECT_EQ(results.size(), 1u);
        return results.at(0);
    }
};

TEST_F(AlertDetailTests, DetailCarriesEveryField) {
    EventSpec spec;
    spec.processInfo = testsupport::signedBy("org.example.tool", "TEAM1");
    const ActivityEvent first = decidedBy(rule.id, 1741600000, spec);
    const ActivityEvent latest = decidedBy(rule.id, 1741600020, spec);
    // Both events share a rule and a process and are classified in one batch, so they fold into
    // one occurrence. Its detail keeps the first event as the start and the second as the latest,
    // with a repeat count of 2.
    const auto results = alerts->classify({first, latest});
    const auto detail = alerts->alertDetail(*results[0].occurrenceID);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->occurrenceID, *results[0].occurrenceID);
    EXPECT_EQ(detail->groupID, *results[0].groupID);
    EXPECT_EQ(detail->firstActivityEventID, first.id);
    EXPECT_EQ(detail->latestActivityEventID, latest.id);
    EXPECT_EQ(detail->ruleReference, RuleReference::userRule(rule.id));
    // A signing-ID-and-team identity joins the two as "team:signingID", team first.
    EXPECT_EQ(detail->processIdentity,
              (AlertProcessIdentity{AlertProcessIdentityKind::signingIDTeamID, "TEAM1:org.example.tool"}));
    EXPECT_EQ(detail->targetPattern, "glob:/home/alice/.ssh/**");
    EXPECT_EQ(detail->operation, FileOperation::read);
    EXPECT_EQ(detail->decision, Decision::deny());
    EXPECT_EQ(detail->firstSeenAt, first.timestamp);
    EXPECT_EQ(detail->lastSeenAt, latest.timestamp);
    EXPECT_EQ(detail->repeatCount, 2);
    EXPECT_EQ(detail->latestActivityEvent.id, latest.id);
    EXPECT_EQ(detail->latestActivityEvent.targetPath, latest.targetPath);
}

TEST_F(AlertDetailTests, NoDetailForUnknownOrPrunedOccurrences) {
    EXPECT_EQ(alerts->alertDetail(UUID::random()), std::nullopt);
    const auto alert = alertFor(rule, 1741600000);
    // Once the activity rows are gone the occurrence no longer resolves. Detail returns nothing,
    // and both suppression calls throw invalidArgument.
    execute("DELETE FROM activity_events");
    EXPECT_EQ(alerts->alertDetail(*alert.occurrenceID), std::nullopt);
    for (const auto& attempt : std::vector<std::function<void()>>{
             [&] { alerts->createSuppression(*alert.occurrenceID, AlertSuppressionScope::globalProcess); },
             [&] { alerts->suppressions(*alert.occurrenceID); }}) {
        try {
            attempt();
            ADD_FAILURE() << "expected Unknown alert occurrence ID";
        } catch (const DaemonError& error) {
            EXPECT_EQ(error, DaemonError::invalidArgument("Unknown alert occurrence ID"));
        }
    }
}

TEST_F(AlertDetailTests, CreatingTwiceReturnsTheFirstRow) {
    const auto alert = alertFor(rule, 1741600000);
    const auto first = alerts->createSuppression(*alert.occurrenceID, AlertSuppressionScope::ruleProcess);
    // Moving the clock shows that the repeat call returns the stored row unchanged rather than a
    // new one with later timestamps. A different scope for the same occurrence makes a second row,
    // and a global row has no rule reference.
    now = now.addingTimeInterval(60);
    const auto again = alerts->createSuppression(*alert.occurrenceID, AlertSuppressionScope::ruleProcess);
    EXPECT_EQ(again, first);
    const auto global = alerts->createSuppression(*alert.occurrenceID, AlertSuppressionScope::globalProcess);
    EXPECT_NE(global.id, first.id);
    EXPECT_EQ(global.ruleReference, std::nullopt);
    EXPECT_EQ(rows("alert_suppressions"), 2);
}

TEST_F(AlertDetailTests, ACreatedSuppressionEqualsItsRowReadBack) {
    // A clock between two milliseconds: the answer must not carry more of
    // the time than the row keeps.
    now = Date::fromUnix(1741700000.1234567);
    const auto alert = alertFor(rule, 1741600000);
    const auto created = alerts->createSuppression(*alert.occurrenceID, AlertSuppressionScope::globalProcess);
    EXPECT_EQ(alerts->suppressions(*alert.occurrenceID), std::vector<AlertSuppression>{created});
    EXPECT_EQ(alerts->createSuppression(*alert.occurrenceID, AlertSuppressionScope::globalProcess), created);
}

TEST_F(AlertDetailTests, ListHoldsGlobalAndOwnRuleNewestFirst) {
    const PathRule otherRule = storeRule(RuleAlertMode::notify, RuleSource::user, "/home/alice/.gnupg/**");
    const auto mine = alertFor(rule, 1741600000);
    const auto other = alertFor(otherRule, 1741600000);
    // Three suppressions are made a second apart: one scoped to the other rule, one global, and
    // one scoped to this test's rule. The list for this rule's occurrence holds its own
    // rule-scoped row and the global row, newest first, and leaves out the other rule's row.
    const auto otherRuleScoped = alerts->createSuppression(*other.occurrenceID, AlertSuppressionScope::ruleProcess);
    now = now.addingTimeInterval(1);
    const auto globalFromOther = alerts->createSuppression(*other.occurrenceID, AlertSuppressionScope::globalProcess);
    now = now.addingTimeInterval(1);
    const auto ownRuleScoped = alerts->createSuppression(*mine.occurrenceID, AlertSuppressionScope::ruleProcess);
    EXPECT_EQ(alerts->suppressions(*mine.occurrenceID),
              (std::vector<AlertSuppression>{ownRuleScoped, globalFromOther}));
    EXPECT_NE(otherRuleScoped.id, ownRuleScoped.id);
}

TEST_F(AlertDetailTests, DeleteReportsWhetherARowWent) {
    const auto alert = alertFor(rule, 1741600000);
    const auto suppression = alerts->createSuppression(*alert.occurrenceID, AlertSuppressionScope::globalProcess);
    // Deleting returns true when a row went and false once that ID is already gone.
    EXPECT_TRUE(alerts->deleteSuppression(suppression.id));
    EXPECT_FALSE(alerts->deleteSuppression(suppression.id));
}

TEST_F(AlertDetailTests, UnreadableReferenceIsListedWithoutOne) {
    const auto alert = alertFor(rule, 1741600000);
    const auto suppression = alerts->createSuppression(*alert.occurrenceID, AlertSuppressionScope::ruleProcess);
    execute("UPDATE alert_suppressions SET rule_reference_kind = 'nonsense'");
    // This hand-written global row names an executable path. The size check below shows it is not
    // among the rows listed for this occurrence.
    execute("INSERT INTO alert_suppressions (id, scope, process_identity_kind, process_identity_value, created_at, "
            "updated_at) VALUES ('bad', 'global_process', 'executable_path', '/usr/bin/ssh', "
            "'2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')");
    // The rule-scoped row no longer matches the occurrence's key lookup by
    // kind, but its key still does; it reads without a reference.
    const auto listed = alerts->suppressions(*alert.occurrenceID);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, suppression.id);
    EXPECT_EQ(listed[0].ruleReference, std::nullopt);
}

} // namespace
} // namespace pellmark
