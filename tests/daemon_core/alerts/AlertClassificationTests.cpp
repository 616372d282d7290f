/*
 * Checks how the alert store classifies stored activity events, using the AlertStoreFixture
 * helpers to store rules, build rule-decided events, run raw SQL and count rows. In these tests,
 * classify returns results only for events decided by a known rule whose alert mode in force is
 * notify, or for refused suspensions, and writes alert_groups and alert_occurrences rows as it
 * goes. The cases cover alert modes and their overrides, the quiet period that decides between
 * extending and opening an occurrence, grouping by decision and operation, suppression scopes, the
 * rule reference for each rule source, and a damaged group row.
 */
#include <gtest/gtest.h>

#include "daemon_core/alerts/AlertStoreFixture.hpp"
#include "core/policy/ProtectionPackCatalog.hpp"
#include "core/policy/ProtectionPackDescriptor.hpp"
#include "daemon/database/Sql.hpp"

namespace pellmark {
namespace {

using testsupport::EventSpec;
using testsupport::makeEvent;

class AlertClassificationTests : public testsupport::AlertStoreFixture {};

TEST_F(AlertClassificationTests, EmptyBatchGivesNothing) { EXPECT_TRUE(alerts->classify({}).empty()); }

// None of these four sources is a rule, so no event gives a result, whatever its other fields.
TEST_F(AlertClassificationTests, DecisionsNotFromARuleGiveNoResult) {
    for (const DecisionSource& source : {DecisionSource::categoryDefault(), DecisionSource::failOpen(),
                                         DecisionSource::protectionPaused(), DecisionSource::tamperGuard()}) {
        EventSpec spec;
        spec.source = source;
        EXPECT_TRUE(alerts->classify({stored(makeEvent(spec))}).empty());
    }
    // No group rows were written for them either.
    EXPECT_EQ(rows("alert_groups"), 0);
}

TEST_F(AlertClassificationTests, OverrideDecidesTheAlertModeInForce) {
    struct Case {
        RuleAlertMode ruleMode;
        std::optional<std::string> overrideText;
        bool alerts;
    };
    // An override of notify or none replaces the rule's mode; the unknown text loud leaves the
    // rule's own mode in force, so notify+loud alerts and none+loud does not.
    const Case cases[] = {
        {RuleAlertMode::notify, std::nullopt, true},  {RuleAlertMode::none, std::nullopt, false},
        {RuleAlertMode::none, "notify", true},        {RuleAlertMode::notify, "none", false},
        {RuleAlertMode::notify, "loud", true},        {RuleAlertMode::none, "loud", false},
    };
    for (const Case& c : cases) {
        // A fresh rule for each case, so overrides from earlier cases do not apply.
        const PathRule rule = storeRule(c.ruleMode);
        if (c.overrideText) {
            // The override row is written directly, keyed by the rule's user reference storage
            // key.
            execute("INSERT INTO rule_alert_overrides (rule_reference_key, rule_reference_kind, alert_mode, "
                    "created_at, updated_at) VALUES ('" +
                    RuleReference::userRule(rule.id).storageKey() + "', 'user', '" + *c.overrideText +
                    "', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')");
        }
        const auto results = alerts->classify({decidedBy(rule.id, 1741600000)});
        // On failure, prints the rule mode and the override text, or "-" when there is none.
        EXPECT_EQ(results.size(), c.alerts ? 1u : 0u) << rawValue(c.ruleMode) << " " << c.overrideText.value_or("-");
    }
}

TEST_F(AlertClassificationTests, RepeatWithinTheQuietPeriodExtendsTheOccurrence) {
    const PathRule rule = storeRule(RuleAlertMode::notify);
    const ActivityEvent first = decidedBy(rule.id, 1741600000);
    // Ten seconds after the first event, well inside the quiet period.
    const ActivityEvent second = decidedBy(rule.id, 1741600010);
    const auto results = alerts->classify({first, second});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].didCreateOccurrence);
    EXPECT_EQ(results[0].repeatCount, 1);
    EXPECT_FALSE(results[1].didCreateOccurrence);
    EXPECT_EQ(results[1].repeatCount, 2);
    // The repeat joins the occurrence and group opened by the first event.
    EXPECT_EQ(results[0].occurrenceID, results[1].occurrenceID);
    EXPECT_EQ(results[0].groupID, results[1].groupID);
    // The group's repeat_count shows 2 after the second event.
    EXPECT_EQ(rows("alert_groups", "repeat_count = 2"), 1);
    EXPECT_EQ(rows("alert_occurrences"), 1);
}

TEST_F(AlertClassificationTests, QuietPeriodIsMeasuredFromTheLastEvent) {
    struct Case {
        double gap;
        bool opensNew;
    };
    // A gap of 7200 s opens a new occurrence, 7199.9 s does not, and an event 30 s earlier extends
    // the existing one.
    for (const Case c : {Case{7200, true}, Case{7199.9, false}, Case{-30, false}}) {
        // Each case stores its own rule, so its occurrences are separate from those of the other
        // cases.
        const PathRule rule = storeRule(RuleAlertMode::notify);
        const auto first = alerts->classify({decidedBy(rule.id, 1741600000)});
        const auto second = alerts->classify({decidedBy(rule.id, 1741600000 + c.gap)});
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].didCreateOccurrence, c.opensNew) << c.gap;
        EXPECT_EQ(second[0].occurrenceID != first[0].occurrenceID, c.opensNew) << c.gap;
    }
    // An earlier event moves last_seen_at back.
    EXPECT_EQ(rows("alert_occurrences", "last_seen_at = '2025-03-10 09:46:10.000'"), 1);
}

TEST_F(AlertClassificationTests, DecisionAndOperationSeparateGroups) {
    const PathRule rule = storeRule(RuleAlertMode::notify);
    EventSpec write;
    // An unlink event, counted in the write operation.
    write.type = ESEventType::authUnlink;
    const ActivityEvent read = decidedBy(rule.id, 1741600000);
    const ActivityEvent written = decidedBy(rule.id, 1741600001, write);
    // Same rule, but with an allow decision.
    EventSpec allowed;
    allowed.source = DecisionSource::rule(rule.id);
    allowed.decision = Decision::allow();
    const auto results = alerts->classify({read, written, stored(makeEvent(allowed))});
    // Read-deny, write-deny and read-allow each open their own group: 3.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(rows("alert_groups"), 3);
    EXPECT_EQ(rows("alert_groups", "operation = 'write' AND decision = 'deny'"), 1);
    EXPECT_EQ(rows("alert_groups", "operation = 'read' AND decision = 'allow'"), 1);
}

TEST_F(AlertClassificationTests, SuppressionsSilenceTheirScopeOnly) {
    const PathRule silenced = storeRule(RuleAlertMode::notify);
    const PathRule other = storeRule(RuleAlertMode::notify, RuleSource::user, "/home/alice/.gnupg/**");
    const auto opened = alerts->classify({decidedBy(silenced.id, 1741600000)});
    // Suppresses this rule for this process only.
    const auto ruleScoped = alerts->createSuppression(*opened[0].occurrenceID, AlertSuppressionScope::ruleProcess);
    EXPECT_EQ(ruleScoped.ruleReference, RuleReference::userRule(silenced.id));

    const auto afterRuleScope = alerts->classify({decidedBy(silenced.id, 1741600100), decidedBy(other.id, 1741600100)});
    ASSERT_EQ(afterRuleScope.size(), 2u);
    EXPECT_TRUE(afterRuleScope[0].didSuppress);
    // A suppressed event gets a result with only its event ID and didSuppress set: no group, no
    // occurrence, no new occurrence, repeat count 0.
    EXPECT_EQ(afterRuleScope[0], (AlertClassificationResult{afterRuleScope[0].eventID, {}, {}, false, true, 0}));
    // The other rule still alerts for the same process under the rule-scoped suppression.
    EXPECT_FALSE(afterRuleScope[1].didSuppress);

    // Suppresses every rule for the process of the first occurrence.
    alerts->createSuppression(*opened[0].occurrenceID, AlertSuppressionScope::globalProcess);
    EventSpec suspend;
    suspend.type = ESEventType::authSuspendDenied;
    suspend.decision = Decision::deny();
    suspend.source = DecisionSource::tamperGuard();
    // The other rule is now silenced too, but a refused suspension still opens an occurrence.
    const auto afterGlobal = alerts->classify({decidedBy(other.id, 1741600200), stored(makeEvent(suspend))});
    ASSERT_EQ(afterGlobal.size(), 2u);
    EXPECT_TRUE(afterGlobal[0].didSuppress);
    EXPECT_TRUE(afterGlobal[1].didCreateOccurrence) << "refused suspensions are never suppressed";
}

TEST_F(AlertClassificationTests, UnknownRuleGivesNoResult) {
    // A random ID matches no stored rule, so no result is given.
    EXPECT_TRUE(alerts->classify({decidedBy(UUID::random(), 1741600000)}).empty());
}

TEST_F(AlertClassificationTests, StoredRuleSourceNamesTheReference) {
    const PathRule packRule = storeRule(RuleAlertMode::notify, RuleSource::pack);
    const PathRule systemRule = storeRule(RuleAlertMode::notify, RuleSource::system);
    const auto results = alerts->classify({decidedBy(packRule.id, 1741600000), decidedBy(systemRule.id, 1741600000)});
    ASSERT_EQ(results.size(), 2u);
    // A rule stored with the pack source is still referenced as a user rule.
    EXPECT_EQ(alerts->alertDetail(*results[0].occurrenceID)->ruleReference, RuleReference::userRule(packRule.id));
    // A system rule's reference holds its UUID string in lower case.
    std::string lower = systemRule.id.uuidString();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(alerts->alertDetail(*results[1].occurrenceID)->ruleReference, RuleReference::systemRule(lower));
}

TEST_F(AlertClassificationTests, RefusedSuspensionWithoutIdentityIsGroupedAsUnknown) {
    EventSpec suspend;
    suspend.type = ESEventType::authSuspendDenied;
    suspend.processPath = "";
    suspend.processInfo = std::nullopt;
    suspend.decision = Decision::deny();
    suspend.source = DecisionSource::tamperGuard();
    const auto results = alerts->classify({stored(makeEvent(suspend))});
    ASSERT_EQ(results.size(), 1u);
    // With no path or process info, the group falls back to unknown identity and the fixed tamper
    // guard reference, a catch-all target and the write operation.
    EXPECT_EQ(rows("alert_groups", "process_identity_kind = 'unknown' AND process_identity_value = 'unknown' AND "
                                   "rule_reference_key = 'system:tamper-suspend-guard' AND target_pattern = 'glob:*' "
                                   "AND operation = 'write'"),
              1);
}

TEST_F(AlertClassificationTests, RuleOfAnAppliedPackIsFoundByItsCompiledId) {
    // Whichever pack the fresh database holds, else the catalogue's first.
    AppliedProtectionPackRepository packs(database.manager);
    auto applied = packs.fetchAll();
    // Inserts the first catalogue pack if the fresh database has none.
    if (applied.empty()) {
        const ProtectionPackDescriptor& first = ProtectionPackCatalog::all().front();
        applied.push_back(AppliedProtectionPack::make(std::nullopt, first.id, first.materializedTargetPath("/home/alice"),
                                                      AppliedProtectionPackSource::setup, Date::fromUnix(5),
                                                      std::nullopt));
        packs.insert(applied.back());
    }
    const AppliedProtectionPack pack = applied.front();
    const ProtectionPackDescriptor& descriptor = *ProtectionPackCatalog::descriptor(pack.packID);
    // Compiles the pack's rule rows for its target path, with the pack source and the pack's own
    // timestamps.
    const auto compiled =
        descriptor.makeCompiledRuleRows(pack.materializedTargetPath, RuleSource::pack, pack.createdAt, pack.updatedAt);
    ASSERT_FALSE(compiled.empty());
    // The reference combines the descriptor ID, the applied pack ID and the compiled rule's
    // definition ID.
    const auto reference = RuleReference::protectionPackRule(descriptor.id, pack.id, compiled.front().ruleDefinitionID);
    // Sets notify for that reference through an override row.
    execute("INSERT INTO rule_alert_overrides (rule_reference_key, rule_reference_kind, alert_mode, created_at, "
            "updated_at) VALUES ('" + reference.storageKey() +
            "', 'protection_pack', 'notify', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')");
    // The event names the compiled rule's ID; classification must map it back to the pack
    // reference.
    const auto results = alerts->classify({decidedBy(compiled.front().rule.id, 1741600000)});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(alerts->alertDetail(*results[0].occurrenceID)->ruleReference, reference);
}

// A group row of the key that cannot be read (its id is no UUID) used to
// make the insert that followed break the unique key and fail every batch
// holding an event of that key; now only that event goes without alert.
TEST_F(AlertClassificationTests, DamagedGroupRowCostsOnlyItsOwnEvent) {
    const PathRule damaged = storeRule(RuleAlertMode::notify);
    const PathRule healthy = storeRule(RuleAlertMode::notify, RuleSource::user, "/home/alice/.gnupg/**");
    const auto first = alerts->classify({decidedBy(damaged.id, 1741600000)});
    ASSERT_EQ(first.size(), 1u);
    // Only one group row exists at this point, so this damages only the group of the damaged rule.
    execute("UPDATE alert_groups SET id = 'not-a-uuid'"); // foreign keys are off on the test's connection
    const ActivityEvent lost = decidedBy(damaged.id, 1741600050);
    const ActivityEvent kept = decidedBy(healthy.id, 1741600050);
    // The first event falls in the damaged group and the second in a new group.
    const auto results = alerts->classify({lost, kept});
    // Only the event of the healthy rule gets a result.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].eventID, kept.id);
    EXPECT_TRUE(results[0].didCreateOccurrence);
    // The store counts the event it left without an alert.
    EXPECT_EQ(alerts->skippedEventCount(), 1u);
    // The damaged group plus the healthy rule's new group; no second row was added for the damaged
    // key.
    EXPECT_EQ(rows("alert_groups"), 2);
}

TEST_F(AlertClassificationTests, OverrideStoreReadsAndWritesTheMode) {
    // The clock returns the fixture's now.
    RuleAlertOverrideRepository overrides(database.manager, [this] { return now; });
    const auto reference = RuleReference::userRule(UUID::random());
    // No override is stored yet, so none is returned.
    EXPECT_EQ(overrides.alertMode(reference), std::nullopt);
    overrides.setAlertMode(RuleAlertMode::notify, reference);
    // The second call replaces the first mode rather than adding a row.
    overrides.setAlertMode(RuleAlertMode::none, reference);
    EXPECT_EQ(overrides.alertMode(reference), RuleAlertMode::none);
    // One row remains for the reference after two writes.
    EXPECT_EQ(rows("rule_alert_overrides"), 1);
}

} // namespace
} // namespace pellmark
