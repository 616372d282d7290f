// Relabelling stored deferred events when a rule decides them: the rule
// engine's own matching decides which events a rule covers, so "*" stays
// within one path component and no event is credited to a rule whose
// process constraint the stored facts cannot show.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "daemon/ActivityTestSupport.hpp"
#include "daemon/database/ActivityRepository.hpp"
#include "support/DecisionSamples.hpp"

using namespace pellmark;
using namespace pellmark::testsupport;

namespace {

using pellmark::testing::deferredAllow;
using pellmark::testing::deferredDeny;


// Named events, all deferred unless said otherwise.
struct Fixture {
    // Key under which SetUp files the built event in the events map, and the name tests use in
    // their expected sets.
    const char* name;
    EventSpec spec;
};

// Eleven events that each vary one or two facts against the first: an extra path component, an
// unlink or exec type, a decision already made, a nested process path, an upper-case component, or
// signing facts. Events with no type given are covered by read rules.
const Fixture fixtures[] = {
    {"ssh reads key", {.processPath = "/usr/bin/ssh", .targetPath = "/home/alice/.ssh/id_rsa", .decision = deferredAllow}},
    {"ssh reads nested key",
     {.processPath = "/usr/bin/ssh", .targetPath = "/home/alice/backup/.ssh/id_rsa", .decision = deferredDeny}},
    {"ssh writes key",
     {.processPath = "/usr/bin/ssh", .targetPath = "/home/alice/.ssh/id_rsa", .type = ESEventType::authUnlink,
      .decision = deferredDeny}},
    {"ssh exec",
     {.processPath = "/usr/bin/ssh", .targetPath = "/home/alice/.ssh/id_rsa", .type = ESEventType::authExec,
      .decision = deferredDeny}},
    {"ssh allowed already", {.processPath = "/usr/bin/ssh", .targetPath = "/home/alice/.ssh/id_rsa", .decision = Decision::allow()}},
    {"ssh denied already", {.processPath = "/usr/bin/ssh", .targetPath = "/home/alice/.ssh/id_rsa", .decision = Decision::deny()}},
    {"nested tool reads key",
     {.processPath = "/usr/bin/sub/tool", .targetPath = "/home/alice/.ssh/id_rsa", .decision = deferredAllow}},
    {"upper-case path",
     {.processPath = "/usr/bin/ssh", .targetPath = "/home/alice/.SSH/id_rsa", .decision = deferredAllow}},
    {"signed tool",
     {.processPath = "/opt/tool/bin/tool", .targetPath = "/home/alice/.ssh/id_rsa", .decision = deferredAllow,
      .processInfo = signedBy("com.example.tool", "TEAM1")}},
    {"evil tool",
     {.processPath = "/opt/evil/bin/tool", .targetPath = "/home/alice/.ssh/id_rsa", .decision = deferredAllow,
      .processInfo = signedBy("com.evil.tool", "TEAM2")}},
    {"lookalike tool",
     {.processPath = "/opt/lookalike/tool", .targetPath = "/home/alice/.ssh/id_rsa", .decision = deferredAllow,
      .processInfo = signedBy("com.examplex.tool", "TEAM3")}},
};

// Builds a read rule that allows by default, always with the same fixed id. Every rule made here
// therefore shares that id, and tests can find the rows it relabelled by source alone.
Rule ruleFor(PathPattern target, Decision action = Decision::allow(), FileOperation operation = FileOperation::read) {
    // Relabelled events name the rule as source `rule` whatever its own source.
    return Rule{.id = *UUID::fromString("0000AAAA-0000-0000-0000-000000000001"),
                .targetPattern = std::move(target),
                .operation = operation,
                .action = action,
                .source = RuleSource::pack};
}

// Takes the rule by value, so the case table can derive many variants from one base rule while the
// base stays unchanged.
Rule with(Rule rule, const std::function<void(Rule&)>& change) {
    change(rule);
    return rule;
}

class ActivityRelabellingTests : public ::testing::Test {
protected:
    FileDatabase database;
    ActivityRepository activity{database.manager};
    // Each fixture event as built, before storage, so its original id and decision stay available
    // after relabelling rewrites the stored rows.
    std::map<std::string, ActivityEvent> events;

    // Stores all fixtures in one batch. The map keeps pre-insert copies, which
    // CoveredEventsFollowTheRuleEngine re-inserts into fresh databases.
    void SetUp() override {
        std::vector<ActivityEvent> batch;
        for (const Fixture& fixture : fixtures) {
            batch.push_back(makeEvent(fixture.spec));
            events.emplace(fixture.name, batch.back());
        }
        activity.insertBatch(batch);
    }

    // The names of the events whose stored decision is no longer the one
    // they were recorded with.
    std::set<std::string> relabelled() {
        // Matches stored rows to originals by id. A row relabelled to the decision it already had
        // would not appear, so tests pair this with the count applyRuleRetroactively returns.
        std::set<std::string> names;
        for (const ActivityEvent& stored : activity.query(std::nullopt, std::nullopt, std::nullopt)) {
            for (const auto& [name, original] : events) {
                if (original.id == stored.id && stored.decision != original.decision) names.insert(name);
            }
        }
        return names;
    }
};

} // namespace

TEST_F(ActivityRelabellingTests, AGlobRuleRelabelsTheDeferredEventsItCoversWithItsDecisionAndId) {
    const Rule rule = ruleFor(PathPattern::glob("/home/*/.ssh/id_*"));
    // Five of eleven are covered. The nested key has two components where the star allows one,
    // unlink and exec are not reads, and the two decided events are not deferred. ".SSH" also
    // differs in case from ".ssh".
    EXPECT_EQ(activity.applyRuleRetroactively(rule), 5);
    EXPECT_EQ(relabelled(), (std::set<std::string>{"ssh reads key", "nested tool reads key", "signed tool", "evil tool",
                                                    "lookalike tool"}));
    // Checks only the "ssh reads key" row in detail: allow replaces its deferred allow, and its
    // source carries the rule's id.
    const auto stored = activity.query(std::nullopt, std::nullopt, std::nullopt);
    for (const ActivityEvent& event : stored) {
        if (event.id != events.at("ssh reads key").id) continue;
        EXPECT_EQ(event.decision, Decision::allow());
        EXPECT_EQ(event.source, DecisionSource::rule(rule.id));
    }
}

TEST_F(ActivityRelabellingTests, CoveredEventsFollowTheRuleEngine) {
    const Rule base = ruleFor(PathPattern::glob("/home/*/.ssh/id_rsa"));
    // Each case pairs a rule with the fixture names it must relabel. Names of already decided
    // events never appear, since only deferred events are relabelled.
    const struct {
        const char* name;
        Rule rule;
        std::set<std::string> covered;
    } cases[] = {
        // SQLite's GLOB would let "*" cross "/" and take the nested key too.
        {"star stays in one component", base, {"ssh reads key", "nested tool reads key", "signed tool", "evil tool", "lookalike tool"}},
        {"double star crosses components", ruleFor(PathPattern::glob("/home/**/id_rsa")),
         {"ssh reads key", "ssh reads nested key", "nested tool reads key", "upper-case path", "signed tool", "evil tool",
          "lookalike tool"}},
        {"any target, write", ruleFor(PathPattern::any(), Decision::deny(), FileOperation::write), {"ssh writes key"}},
        {"any operation", ruleFor(PathPattern::glob("/home/alice/.ssh/id_rsa"), Decision::deny(), FileOperation::any),
         {"ssh reads key", "ssh writes key", "ssh exec", "nested tool reads key", "signed tool", "evil tool",
          "lookalike tool"}},
        {"process glob stays in one component",
         with(base, [](Rule& r) { r.processPattern = PathPattern::glob("/usr/bin/*"); }), {"ssh reads key"}},
        {"process expression", with(base, [](Rule& r) { r.processPattern = PathPattern::regex("^/opt/(tool|evil)/"); }),
         {"signed tool", "evil tool"}},
        {"exact signing identifier",
         with(base, [](Rule& r) { r.signingIdMatch = SigningIdMatch::exact("com.example.tool"); }), {"signed tool"}},
        {"signing identifier prefix",
         with(base, [](Rule& r) { r.signingIdMatch = SigningIdMatch::pattern("com.example.*"); }), {"signed tool"}},
        {"signing identifier suffix",
         with(base, [](Rule& r) { r.signingIdMatch = SigningIdMatch::pattern("*.tool"); }),
         {"signed tool", "evil tool", "lookalike tool"}},
        // A star inside never matches for the rule engine; GLOB would take com.evil.tool.
        {"signing identifier pattern the engine rejects",
         with(base, [](Rule& r) { r.signingIdMatch = SigningIdMatch::pattern("com.*.tool"); }), {}},
        {"team", with(base, [](Rule& r) { r.matchTeamId = "TEAM2"; }), {"evil tool"}},
        {"empty team falls through to the process",
         with(base, [](Rule& r) {
             r.matchTeamId = "";
             r.processPattern = PathPattern::glob("/opt/*/bin/tool");
         }),
         {"signed tool", "evil tool"}},
        // The stored rows keep no hashes and no signer class: nothing can be shown to match.
        {"binary hash", with(base, [](Rule& r) { r.matchBinaryHash = Bytes{1, 2, 3}; }), {}},
        {"code-directory hash before the team",
         with(base, [](Rule& r) {
             // The team alone would take the signed tool, but the code-directory hash cannot be
             // shown from stored facts, so nothing is relabelled.
             r.matchCdhash = Bytes{1};
             r.matchTeamId = "TEAM1";
         }),
         {}},
        {"certificate hash", with(base, [](Rule& r) { r.matchCertificateHash = Bytes{9}; }), {}},
        {"signing category", with(base, [](Rule& r) { r.signingCategory = SigningCategory::appleSystem; }), {}},
        {"deferred action", ruleFor(PathPattern::glob("/home/*/.ssh/id_rsa"), deferredDeny), {}},
        {"expression target", ruleFor(PathPattern::regex("id_rsa$")),
         {"ssh reads key", "ssh reads nested key", "nested tool reads key", "upper-case path", "signed tool", "evil tool",
          "lookalike tool"}},
        {"anchored literal expression", ruleFor(PathPattern::regex("^/home/alice/\\.SSH/id_rsa$")), {"upper-case path"}},
    };
    // Each case gets its own database, since a relabelled event stops being deferred and would be
    // hidden from the next case's rule.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileDatabase fresh;
        ActivityRepository store(fresh.manager);
        std::vector<ActivityEvent> batch;
        std::map<UUID, std::string> names;
        // Re-inserts the SetUp copies, which still carry their original decisions and ids, so each
        // stored id maps back to a fixture name.
        for (const auto& [name, event] : events) {
            batch.push_back(event);
            names.emplace(event.id, name);
        }
        store.insertBatch(batch);
        // The returned count must equal the size of the expected set.
        EXPECT_EQ(store.applyRuleRetroactively(c.rule), static_cast<std::int64_t>(c.covered.size()));
        std::set<std::string> changed;
        for (const ActivityEvent& stored : store.query(std::nullopt, std::nullopt, std::nullopt)) {
            // Rows are credited by source rather than by a decision change. A fresh database holds
            // only this case's rule, so its id marks exactly the rows it relabelled.
            if (stored.source == DecisionSource::rule(c.rule.id)) changed.insert(names.at(stored.id));
        }
        EXPECT_EQ(changed, c.covered);
    }
}
