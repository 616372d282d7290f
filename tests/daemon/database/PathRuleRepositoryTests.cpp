// The path-rule store on a real database file: the stored form of every
// field, rows this release cannot read, and batches that apply all or
// nothing.
#include <gtest/gtest.h>

#include "core/policy/ApplicationProfile.hpp"
#include "daemon/ActivityTestSupport.hpp"
#include "daemon/database/DatabaseError.hpp"
#include "daemon/database/PathRuleRepository.hpp"

using namespace pellmark;
using namespace pellmark::testsupport;

namespace {

// The product's and the global profile's ids; the seeded rules belong to the first, and no rule
// below uses the second.
const UUID product = ApplicationProfile::tolvane().id;
const UUID global = ApplicationProfile::globalProfile().id;

// Every field differs from a default, so a round trip that loses any field fails equality;
// updatedAt lies 1.5 s after createdAt to check fractional seconds, and the default 1000 s shows
// as 00:16:40.000.
PathRule makeRule(std::optional<UUID> profile = product, PathPattern target = PathPattern::glob("/home/*/.ssh/**"),
                  double createdAt = 1000) {
    return PathRule{.id = UUID::random(),
                    .profileID = profile,
                    .targetPattern = std::move(target),
                    .operation = FileOperation::write,
                    .action = Decision::deferred(ImmediateAction::deny),
                    .source = RuleSource::mdm,
                    .signingCategory = SigningCategory::thirdPartySigned,
                    .identityTier = IdentityTier::certificateHash,
                    .identityValue = "ab01",
                    .alertMode = RuleAlertMode::notify,
                    .createdAt = Date::fromUnix(createdAt),
                    .updatedAt = Date::fromUnix(createdAt + 1.5)};
}

class PathRuleRepositoryTests : public ::testing::Test {
protected:
    // A database file of its own per test.
    FileDatabase database;
    Date now = Date::fromUnix(5000);
    // The repository reads its clock from `now`, fixed at 5000, so the migration's updatedAt can
    // be predicted.
    PathRuleRepository rules{database.manager, [this] { return now; }};

    // A new database already holds seeded rules; tests that count or order rules delete them
    // first.
    void withoutSeededRules() {
        auto db = database.connection();
        sql::execute(db, "DELETE FROM path_rules");
    }
    void execute(const std::string& text, const sql::Arguments& arguments = {}) {
        auto db = database.connection();
        sql::execute(db, text, arguments);
    }
    // Collects the first column of every row as text, to look at the stored form directly.
    std::vector<std::string> column(const std::string& text) {
        auto db = database.connection();
        SQLite::Statement rows(db, text);
        std::vector<std::string> values;
        while (rows.executeStep()) values.push_back(rows.getColumn(0).getString());
        return values;
    }
};

} // namespace

TEST_F(PathRuleRepositoryTests, ANewDatabaseHoldsTheSeededRulesAsOrdinaryRules) {
    const auto all = rules.fetchAll();
    // Five seeded rules, all shaped alike, with createdAt at the Unix epoch.
    ASSERT_EQ(all.size(), 5u);
    for (const PathRule& rule : all) {
        EXPECT_EQ(rule.profileID, product);
        EXPECT_EQ(rule.targetPattern.kind(), PathPattern::Kind::glob);
        EXPECT_EQ(rule.action, Decision::allow());
        EXPECT_EQ(rule.source, RuleSource::system);
        EXPECT_EQ(rule.identityTier, IdentityTier::teamID);
        EXPECT_EQ(rule.identityValue, ApplicationProfile::tolvane().identityValue);
        EXPECT_EQ(rule.signingCategory, SigningCategory::any);
        EXPECT_EQ(rule.createdAt, Date::fromUnix(0));
    }
    // Only the product profile has rules.
    EXPECT_EQ(rules.fetchProfileIDsInUse(), std::set<UUID>{product});
}

TEST_F(PathRuleRepositoryTests, EveryFieldIsStoredAndReadBack) {
    withoutSeededRules();
    const PathRule glob = makeRule();
    // A regex rule with no profile checks both the is-regex flag and a NULL profile_id.
    const PathRule regex = makeRule(std::nullopt, PathPattern::regex("^/etc/(shadow|gshadow)$"));
    const PathRule any = makeRule(global, PathPattern::any());
    rules.insert({glob, regex, any});

    EXPECT_EQ(rules.fetch(glob.id), glob);
    EXPECT_EQ(rules.fetch(regex.id), regex);
    // Every path is stored as "**" and comes back as that glob.
    PathRule anyAsGlob = any;
    anyAsGlob.targetPattern = PathPattern::glob("**");
    EXPECT_EQ(rules.fetch(any.id), anyAsGlob);

    // Stored form: a deferred action as "deferred:deny", the regex flag as 1, and dates as text
    // with milliseconds, e.g. 1001.5 s as 00:16:41.500.
    EXPECT_EQ(column("SELECT id || '|' || ifnull(profile_id, 'NULL') || '|' || target_path || '|' || "
                     "target_path_is_regex || '|' || operation || '|' || action || '|' || source || '|' || "
                     "signing_category || '|' || identity_tier || '|' || identity_value || '|' || alert_mode || '|' "
                     "|| created_at || '|' || updated_at FROM path_rules WHERE id = '" +
                     regex.id.uuidString() + "'"),
              std::vector<std::string>{regex.id.uuidString() +
                                       "|NULL|^/etc/(shadow|gshadow)$|1|write|deferred:deny|mdm|thirdPartySigned|"
                                       "certificateHash|ab01|notify|1970-01-01 00:16:40.000|1970-01-01 00:16:41.500"});
    // "**0": the any pattern is stored as the glob ** with the regex flag 0.
    EXPECT_EQ(column("SELECT target_path || target_path_is_regex FROM path_rules WHERE id = '" + any.id.uuidString() +
                     "'"),
              std::vector<std::string>{"**0"});
}

TEST_F(PathRuleRepositoryTests, RowsThisReleaseCannotReadAreLeftOut) {
    withoutSeededRules();
    const PathRule good = makeRule();
    rules.insert(good);
    const struct {
        const char* column;
        const char* value;
    } damage[] = {
        {"id", "not-a-uuid"},        {"profile_id", "not-a-uuid"}, {"operation", "execute"},
        {"action", "maybe"},         {"source", "User"},           {"signing_category", "apple"},
        {"identity_tier", "bundle"}, {"alert_mode", "loud"},       {"created_at", "yesterday"},
    };
    std::vector<UUID> damagedIDs;
    for (const auto& d : damage) {
        const PathRule rule = makeRule();
        rules.insert(rule);
        // Each damaged rule gets exactly one column set to a value the repository cannot parse.
        execute("UPDATE path_rules SET " + std::string(d.column) + " = ? WHERE id = ?", {d.value, rule.id});
        damagedIDs.push_back(rule.id);
    }
    // Every read path skips the damaged rows rather than failing, leaving only the good rule.
    EXPECT_EQ(rules.fetchAll(), std::vector{good});
    EXPECT_EQ(rules.fetchRules(product), std::vector{good});
    for (const UUID& id : damagedIDs) EXPECT_FALSE(rules.fetch(id)) << id.uuidString();
    EXPECT_EQ(rules.fetchProfileIDsInUse(), std::set<UUID>{product});
}

TEST_F(PathRuleRepositoryTests, ListsByProfile) {
    withoutSeededRules();
    EXPECT_TRUE(rules.fetchAll().empty());
    EXPECT_TRUE(rules.fetchProfileIDsInUse().empty());
    EXPECT_FALSE(rules.fetch(UUID::random()));
    // Migrating a profile that has no rules changes nothing and reports 0.
    EXPECT_EQ(rules.migrateRulesIdentity(product, IdentityTier::path, "/x"), 0);

    const PathRule a = makeRule(product), b = makeRule(product), unbound = makeRule(std::nullopt);
    rules.insert({a, b, unbound});
    EXPECT_EQ(rules.fetchRules(product), (std::vector{a, b}));
    EXPECT_EQ(rules.fetchRules(std::nullopt), std::vector{unbound});
    // Rules without a profile count as global, but the global profile's own id has no rules.
    EXPECT_EQ(rules.fetchGlobalRules(), std::vector{unbound});
    EXPECT_TRUE(rules.fetchRules(global).empty());
    // A NULL profile_id is not listed as a profile in use.
    EXPECT_EQ(rules.fetchProfileIDsInUse(), std::set<UUID>{product});
}

TEST_F(PathRuleRepositoryTests, ABatchAppliesAllOrNothing) {
    withoutSeededRules();
    const PathRule kept = makeRule();
    rules.insert(kept);
    // Every failing batch also asks to delete `kept`; that it survives shows the deletion was
    // rolled back with the rest.
    const auto failing = [&](const std::vector<PathRule>& inserting, const std::vector<PathRule>& updating) {
        try {
            rules.applyBatch(inserting, updating, {kept.id});
            ADD_FAILURE() << "the batch was applied";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.kind(), DatabaseError::Kind::queryFailed);
            EXPECT_EQ(error.subject(), "write");
        }
        EXPECT_EQ(rules.fetchAll(), std::vector{kept});
    };
    // Updating a rule that was never inserted fails the whole batch.
    failing({makeRule()}, {makeRule()}); // the update names no row
    // Inserting an id that already exists fails the whole batch.
    failing({makeRule(), kept}, {});     // the insert repeats an id

    // Deleting absent or repeated ids is fine; deletions run last.
    PathRule changed = kept;
    changed.identityValue = "cd02";
    const PathRule added = makeRule();
    const PathRule insertedThenDeleted = makeRule();
    // The deletions include an unknown id and the same id twice; since deletions run after
    // inserts, insertedThenDeleted ends up absent.
    rules.applyBatch({added, insertedThenDeleted}, {changed},
                     {UUID::random(), insertedThenDeleted.id, insertedThenDeleted.id});
    EXPECT_EQ(rules.fetchAll(), (std::vector{changed, added}));
}

TEST_F(PathRuleRepositoryTests, UpdateAndDelete) {
    withoutSeededRules();
    PathRule rule = makeRule();
    // Updating a missing rule throws instead of inserting it.
    EXPECT_THROW(rules.update(rule), DatabaseError);
    EXPECT_TRUE(rules.fetchAll().empty());
    rules.insert(rule);
    EXPECT_THROW(rules.insert(rule), DatabaseError);
    rule.alertMode = RuleAlertMode::none;
    rule.updatedAt = Date::fromUnix(9);
    rules.update(rule);
    EXPECT_EQ(rules.fetch(rule.id), rule);
    // A table that does not have a column yet still takes the others.
    execute("ALTER TABLE path_rules DROP COLUMN alert_mode");
    rule.identityValue = "ef03";
    rules.update(rule);
    EXPECT_EQ(column("SELECT identity_value FROM path_rules"), std::vector<std::string>{"ef03"});
    // Restores the column with a default so later reads find it again.
    execute("ALTER TABLE path_rules ADD COLUMN alert_mode TEXT NOT NULL DEFAULT 'none'");

    rules.deleteRule(rule.id);
    // Deleting an id that is already gone does not throw.
    rules.deleteRule(rule.id);
    EXPECT_TRUE(rules.fetchAll().empty());
    rules.insert({makeRule(product), makeRule(product), makeRule(std::nullopt)});
    // Removes both product rules and leaves the one without a profile.
    rules.deleteRules(product);
    EXPECT_EQ(rules.fetchAll().size(), 1u);
}

TEST_F(PathRuleRepositoryTests, IdentityMigrationRewritesEveryRuleOfTheProfileOnly) {
    withoutSeededRules();
    // Gives the second profile a stored row, so rules can name it alongside the product's.
    execute("INSERT INTO application_profiles (id, display_name, identity_tier, identity_value, created_at, "
            "updated_at) VALUES ('AAAAAAAA-0000-0000-0000-000000000001', 'Other', 'path', '/usr/bin/x', 0, 0)");
    const UUID other = *UUID::fromString("AAAAAAAA-0000-0000-0000-000000000001");
    PathRule seeded = makeRule(product);
    seeded.source = RuleSource::system;
    rules.insert({seeded, makeRule(product), makeRule(product), makeRule(other), makeRule(std::nullopt)});
    // 3 counts all three product rules, the system-sourced one included; the other profile's rule
    // and the unbound rule are untouched.
    EXPECT_EQ(rules.migrateRulesIdentity(product, IdentityTier::signingID, "com.example.tool"), 3);
    for (const PathRule& rule : rules.fetchAll()) {
        const bool migrated = rule.profileID == product;
        EXPECT_EQ(rule.identityTier, migrated ? IdentityTier::signingID : IdentityTier::certificateHash);
        EXPECT_EQ(rule.identityValue, migrated ? "com.example.tool" : "ab01");
        // Migrated rules take the clock's 5000 as updatedAt; the others keep 1001.5, and createdAt
        // stays 1000 for all.
        EXPECT_EQ(rule.updatedAt, migrated ? now : Date::fromUnix(1001.5));
        EXPECT_EQ(rule.createdAt, Date::fromUnix(1000));
    }
}

TEST_F(PathRuleRepositoryTests, MostSpecificFirstThenOldest) {
    withoutSeededRules();
    const PathRule broadOld = makeRule(product, PathPattern::glob("/home/**"), 1);
    const PathRule exact = makeRule(product, PathPattern::glob("/etc/shadow"), 5);
    const PathRule broadNew = makeRule(product, PathPattern::glob("/home/**"), 3);
    const PathRule unbound = makeRule(std::nullopt, PathPattern::glob("/etc/shadow"), 0);
    rules.insert({broadNew, unbound, broadOld, exact});
    EXPECT_EQ(rules.fetchAllBySpecificity(), (std::vector{exact, broadOld, broadNew, unbound}));
}
