// The effective policy built from a real database file: the order of its
// entries and where each came from, the packs a user's home directory keeps,
// the packs that cannot be used and what is logged about them, single-rule
// lookups, and the start-up audit of stored packs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/policy/ProtectionPackCatalog.hpp"
#include "daemon/ActivityTestSupport.hpp"
#include "daemon/EffectivePolicyBuilder.hpp"
#include "daemon/database/DatabaseError.hpp"
#include "platform/log/LogCapture.hpp"
#include "platform/log/Private.hpp"

namespace pellmark::effective_policy_builder_tests {
namespace {

using testsupport::FileDatabase;
using testsupport::TemporaryDirectory;

// Private values shown or redacted for one test, then as they were.
class PrivateValues {
public:
    // `setPrivateValuesRedacted` returns the setting it replaces. The destructor puts that setting
    // back, so redaction set in one test, or in one scope, does not carry into the next.
    explicit PrivateValues(bool redacted) : previous_(log::setPrivateValuesRedacted(redacted)) {}
    ~PrivateValues() { log::setPrivateValuesRedacted(previous_); }

private:
    bool previous_;
};

class EffectivePolicyBuilderTests : public ::testing::Test {
protected:
    // Members are built in declaration order: the database first, then the repositories on its
    // manager, then the builder over both.
    FileDatabase database;
    std::shared_ptr<PathRuleRepository> pathRules = std::make_shared<PathRuleRepository>(database.manager);
    std::shared_ptr<AppliedProtectionPackRepository> packs =
        std::make_shared<AppliedProtectionPackRepository>(database.manager);
    EffectivePolicyBuilder builder{pathRules, packs};
    // alice and bob are home directory paths inside a temporary directory.
    TemporaryDirectory homes;
    const std::string alice = homes.file("alice");
    const std::string bob = homes.file("bob");
    // Private values are shown, so log lines carry real targets. A test can redact them in a
    // narrower scope, and the fixture's setting returns when that scope ends.
    PrivateValues shown{false};
    log::LogCapture capture;

    // Without the seeded self-protection rules and system pack.
    void emptyStores() {
        execute("DELETE FROM path_rules");
        execute("DELETE FROM applied_protection_packs");
    }
    // Each statement runs on a new connection to the same database file.
    void execute(const std::string& text) {
        auto db = database.connection();
        sql::execute(db, text);
    }

    // Each rule gets a new random id, a deny action and fixed timestamps; the stored rule is
    // returned so a test can build its expected entry.
    PathRule storeRule(const std::string& target, RuleSource source = RuleSource::user) {
        const PathRule rule{.id = UUID::random(),
                            .profileID = std::nullopt,
                            .targetPattern = PathPattern::glob(target),
                            .action = Decision::deny(),
                            .source = source,
                            .identityValue = "*",
                            .createdAt = Date::fromUnix(100),
                            .updatedAt = Date::fromUnix(200)};
        pathRules->insert(rule);
        return rule;
    }

    // The pack applied at its target for the home directory.
    AppliedProtectionPack applyFor(const std::string& packID, const std::string& home, double createdAt) {
        return applyAt(packID, ProtectionPackCatalog::descriptor(packID)->materializedTargetPath(home), createdAt);
    }
    // Takes any target, so tests can store packs whose target the catalogue cannot use. The update
    // time is half a second after creation.
    AppliedProtectionPack applyAt(const std::string& packID, const std::string& target, double createdAt) {
        const AppliedProtectionPack pack =
            AppliedProtectionPack::make(std::nullopt, packID, target, AppliedProtectionPackSource::manageRules,
                                        Date::fromUnix(createdAt), Date::fromUnix(createdAt + 0.5));
        packs->insert(pack);
        return pack;
    }

    // Only lines under the "effective-policy" category are checked.
    std::vector<std::string> lines() const { return capture.messages("effective-policy"); }
};

// The entry expected for a stored path rule: its rule form, with only its source as metadata.
EffectivePolicyEntry pathRuleEntryOf(const PathRule& rule) {
    return {.rule = rule.toRule(), .sourceMetadata = {.source = rule.source}};
}

// What the catalogue compiles for the applied pack, each rule with the
// pack's metadata.
std::vector<EffectivePolicyEntry> packEntriesOf(const AppliedProtectionPack& pack) {
    // The same catalogue rule applies here: a pack the catalogue does not know cannot be passed
    // in.
    const ProtectionPackDescriptor* descriptor = ProtectionPackCatalog::descriptor(pack.packID);
    const EffectivePolicyPackMetadata metadata{.appliedPackID = pack.id,
                                               .packID = pack.packID,
                                               .packTitle = descriptor->title,
                                               .materializedTargetPath = pack.materializedTargetPath,
                                               .initialSource = pack.initialSource};
    std::vector<EffectivePolicyEntry> entries;
    for (const Rule& rule : descriptor->makeCompiledRules(pack.materializedTargetPath, RuleSource::pack,
                                                          pack.createdAt, pack.updatedAt)) {
        entries.push_back({.rule = rule, .sourceMetadata = {.source = RuleSource::pack, .pack = metadata}});
    }
    return entries;
}

// Concatenates the groups in order, to build an expected policy in the order the builder must
// produce.
std::vector<EffectivePolicyEntry> joined(const std::vector<std::vector<EffectivePolicyEntry>>& parts) {
    std::vector<EffectivePolicyEntry> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(EffectivePolicyBuilderTests, NothingStoredGivesAnEmptyPolicy) {
    // Removes the seeded rows, so the only entries are those a test adds; with nothing stored,
    // both builds are empty and nothing is logged.
    emptyStores();
    EXPECT_TRUE(builder.build(std::nullopt).empty());
    EXPECT_TRUE(builder.build(alice).empty());
    EXPECT_TRUE(lines().empty());
}

TEST_F(EffectivePolicyBuilderTests, PathRulesComeFirstThenEveryPackOldestFirst) {
    emptyStores();
    const PathRule first = storeRule("/home/*/.aws/**");
    const PathRule second = storeRule("/etc/shadow", RuleSource::system);
    const PathRule third = storeRule("/home/*/.gnupg/**");
    // ssh is applied after netrc in time (2000 vs 1000) but inserted first. The expected order
    // puts netrc first, so packs are ordered by creation time, not insertion. Path rules keep
    // their insertion order whatever their source.
    const AppliedProtectionPack ssh = applyFor("ssh", alice, 2000);
    const AppliedProtectionPack netrc = applyFor("netrc", alice, 1000);
    ASSERT_FALSE(packEntriesOf(ssh).empty());
    ASSERT_FALSE(packEntriesOf(netrc).empty());

    const std::vector<EffectivePolicyEntry> expected = joined({
        {pathRuleEntryOf(first), pathRuleEntryOf(second), pathRuleEntryOf(third)},
        packEntriesOf(netrc),
        packEntriesOf(ssh),
    });
    EXPECT_EQ(builder.build(std::nullopt), expected);
    // Both packs belong to alice, so her home directory gives the same policy as no home
    // directory.
    EXPECT_EQ(builder.build(alice), expected);
    EXPECT_TRUE(lines().empty());
}

TEST_F(EffectivePolicyBuilderTests, AHomeDirectoryKeepsOnlyThatUsersUsablePacksAndDropsTheRestQuietly) {
    emptyStores();
    const AppliedProtectionPack sshOfAlice = applyFor("ssh", alice, 1000);
    // A pack the catalogue does not know, and next an ssh pack at a target the catalogue cannot
    // use. Without a home directory each is logged as an error; with a home directory both are
    // dropped without a line.
    applyAt("retired-pack", alice + "/.retired", 1001);
    applyAt("ssh", "/etc/passwd", 1002);
    const AppliedProtectionPack netrcOfBob = applyFor("netrc", bob, 1003);
    const struct {
        const char* name;
        std::optional<std::string> home;
        std::vector<EffectivePolicyEntry> entries;
        std::vector<std::string> lines;
    } cases[] = {
        {"every stored pack counts without a home directory",
         std::nullopt,
         joined({packEntriesOf(sshOfAlice), packEntriesOf(netrcOfBob)}),
         {"Skipping unknown protection pack during policy build: retired-pack",
          "Protection pack has unmaterializable target — rules are NOT enforced:\nssh\ntarget=/etc/passwd"}},
        {"alice's policy", alice, packEntriesOf(sshOfAlice), {}},
        {"bob's policy", bob, packEntriesOf(netrcOfBob), {}},
        {"a home nothing was applied for", homes.file("carol"), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        EXPECT_EQ(builder.build(c.home), c.entries);
        EXPECT_EQ(lines(), c.lines);
    }
    for (const auto& entry : capture.entries()) EXPECT_EQ(entry.level, log::LogLevel::error);
}

// The stored target is not the one the catalogue derives for ssh, so the pack is unusable. With
// redaction on, its target appears as <private>.
TEST_F(EffectivePolicyBuilderTests, AnUnusableTargetIsAPrivateValueInTheLog) {
    emptyStores();
    applyAt("ssh", "/home/alice/keys", 1000);
    PrivateValues redacted{true};
    EXPECT_TRUE(builder.build(std::nullopt).empty());
    EXPECT_EQ(lines(), std::vector<std::string>{
                           "Protection pack has unmaterializable target — rules are NOT enforced:\nssh\ntarget=<private>"});
}

TEST_F(EffectivePolicyBuilderTests, APathRuleIsFoundWithoutReadingAnyPack) {
    const PathRule rule = storeRule("/home/*/.aws/**");
    // With the pack table gone, build throws, but the lookup still finds the path rule for either
    // home. This shows that a path-rule match answers without reading any pack.
    execute("DROP TABLE applied_protection_packs");
    EXPECT_THROW(builder.build(std::nullopt), DatabaseError);
    EXPECT_EQ(builder.entry(rule.id, std::nullopt), pathRuleEntryOf(rule));
    EXPECT_EQ(builder.entry(rule.id, bob), pathRuleEntryOf(rule));
}

TEST_F(EffectivePolicyBuilderTests, APackRuleIsFoundWhileItsPackStaysAppliedAtTheSameTarget) {
    emptyStores();
    applyFor("netrc", alice, 1000);
    const AppliedProtectionPack ssh = applyFor("ssh", alice, 2000);
    const std::vector<EffectivePolicyEntry> sshEntries = packEntriesOf(ssh);
    ASSERT_GE(sshEntries.size(), 2u);
    // The second entry of the ssh pack, so that the lookup has to go past the first rule of a
    // pack.
    const EffectivePolicyEntry& wanted = sshEntries[1];

    EXPECT_EQ(builder.entry(wanted.id(), std::nullopt), wanted);
    EXPECT_EQ(builder.entry(wanted.id(), alice), wanted);
    // The pack was applied at alice's target, so bob's home directory does not hold it.
    EXPECT_EQ(builder.entry(wanted.id(), bob), std::nullopt);
    EXPECT_TRUE(lines().empty());
}

TEST_F(EffectivePolicyBuilderTests, AnIDNothingHoldsIsNotFoundAfterEveryUsablePackWasCompiled) {
    emptyStores();
    applyAt("retired-pack", alice + "/.retired", 1000);
    applyAt("ssh", "/etc/passwd", 1001);
    applyFor("ssh", alice, 1002);
    // Without a home directory, a lookup that finds nothing has compiled every pack and logs each
    // unusable one, with wording different from build's.
    EXPECT_EQ(builder.entry(UUID::random(), std::nullopt), std::nullopt);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "Skipping unknown protection pack during targeted policy lookup: retired-pack",
                           "Skipping protection pack with unmaterializable target during targeted policy lookup:\n"
                           "ssh\ntarget=/etc/passwd",
                       }));
    capture.clear();
    // With alice's home directory, the unusable packs are dropped without a line, as in build.
    EXPECT_EQ(builder.entry(UUID::random(), alice), std::nullopt);
    EXPECT_TRUE(lines().empty());
}

TEST_F(EffectivePolicyBuilderTests, AStoreThatCannotBeReadFailsTheOperationWhole) {
    // Each table is dropped in its own database, so each failure is seen alone; both build and
    // lookup throw DatabaseError instead of giving a partial result.
    for (const char* table : {"path_rules", "applied_protection_packs"}) {
        SCOPED_TRACE(table);
        FileDatabase broken;
        const EffectivePolicyBuilder brokenBuilder(std::make_shared<PathRuleRepository>(broken.manager),
                                                   std::make_shared<AppliedProtectionPackRepository>(broken.manager));
        auto db = broken.connection();
        sql::execute(db, std::string("DROP TABLE ") + table);
        EXPECT_THROW(brokenBuilder.build(std::nullopt), DatabaseError);
        EXPECT_THROW(brokenBuilder.entry(UUID::random(), alice), DatabaseError);
    }
}

TEST_F(EffectivePolicyBuilderTests, TheAuditIsSilentWhenEveryStoredPackIsHealthy) {
    // The seeded packs stay in place here, so they too must pass the audit without a line.
    applyFor("ssh", alice, 1000);
    applyFor("netrc", bob, 1001);
    builder.auditStoredPacks();
    EXPECT_TRUE(lines().empty());
}

TEST_F(EffectivePolicyBuilderTests, TheAuditNamesEveryPackThatCannotBeEnforced) {
    applyFor("ssh", alice, 1000);
    applyAt("retired-pack", bob + "/.retired", 1001);
    applyAt("ssh", "/etc/passwd", 1002);
    builder.auditStoredPacks();
    // Only the two unusable packs are named: one with no catalogue descriptor, one whose
    // compilation failed with the error's text. The healthy ssh pack is not named.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "auditStoredPacks: pack has no catalog descriptor — cannot enforce: retired-pack",
                           "auditStoredPacks: pack failed compilation — rules are NOT enforced: ssh\n"
                           "error=The protection pack cannot be applied at /etc/passwd",
                       }));
}

TEST_F(EffectivePolicyBuilderTests, TheAuditLogsAStoreThatCannotBeRead) {
    execute("DROP TABLE applied_protection_packs");
    std::string failure;
    try {
        // The error text of a direct fetch is captured first, so the test can require that the
        // audit logs that same text and does not throw.
        packs->fetchAll();
    } catch (const DatabaseError& error) {
        failure = error.what();
    }
    ASSERT_FALSE(failure.empty());
    builder.auditStoredPacks();
    EXPECT_EQ(lines(), std::vector<std::string>{"auditStoredPacks: failed to load packs: " + failure});
}

} // namespace
} // namespace pellmark::effective_policy_builder_tests
