/*
 * Checks how catalog protection packs compile into concrete rules for a given target path. Each
 * test looks up a descriptor in ProtectionPackCatalog and calls makeCompiledRuleRows,
 * makeCompiledRules or makeCompiledRulesForHome with a target, a RuleSource and the creation and
 * update dates. It then checks what comes back: the fixed identifiers, the target and process
 * patterns built from the target, the fields copied from each definition, and the error raised
 * when a target implies no home. The helpers compare rows in order against expected pairs of
 * definition and identifier, and collect rule identifiers for set comparisons.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/policy/ProtectionPackCatalog.hpp"
#include "core/policy/ProtectionPackCompilationError.hpp"
#include "core/policy/TemporaryDirectory.hpp"

using namespace pellmark;

namespace {

// The lookup result is dereferenced directly, so every id passed here must be one the catalog
// holds.
const ProtectionPackDescriptor& catalogPack(std::string_view id) { return *ProtectionPackCatalog::descriptor(id); }

// The two dates differ, so a test can tell whether a rule took the creation date or the update
// date as updatedAt.
const Date created = Date::fromReference(700000000);
const Date updated = Date::fromReference(700000500);

// Pairs a definition id with the exact uppercase UUID string its compiled rule must carry.
struct ExpectedRule {
    const char* definition;
    const char* id;
};

// The sizes are asserted first so that a count mismatch stops the test before any row is indexed.
// Rows are then compared by position, so the order of compilation is checked as well as the
// values, and the definition name is printed when an identifier differs.
void expectIdentifiers(const std::vector<ProtectionPackCompiledRuleRow>& rows, const std::vector<ExpectedRule>& expected) {
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].ruleDefinitionID, expected[i].definition);
        EXPECT_EQ(rows[i].rule.id.uuidString(), expected[i].id) << expected[i].definition;
    }
}

// Keeps the rule order, so two results can be compared as sequences or loaded into a set.
std::vector<UUID> identifiers(const std::vector<Rule>& rules) {
    std::vector<UUID> ids;
    for (const Rule& rule : rules) ids.push_back(rule.id);
    return ids;
}

} // namespace

// The identifiers are name-based (version 5) and fixed: every program, after
// every restart, must compute exactly these.
TEST(ProtectionPackCompilerTests, IdentifiersAreTheSameEverywhere) {
    // Nineteen rows in a fixed order: for each of the three file groups (private keys, identity,
    // known hosts) there are five tool allow rules followed by one deny for all other processes,
    // which makes 3 × 6 = 18, and then a single public-key allow. The update date is absent here
    // but present in the netrc call below, and identifiers are unaffected by it.
    expectIdentifiers(catalogPack("ssh").makeCompiledRuleRows("/home/alice/.ssh/**", RuleSource::pack, created, std::nullopt),
                      {
                          {"allow-com-apple-ssh-private-keys", "87A59E7B-BBE4-570F-8873-86EF50C45667"},
                          {"allow-com-apple-ssh-add-private-keys", "4D952A6F-3536-5D53-AC85-32F7EAB2FDF7"},
                          {"allow-com-apple-scp-private-keys", "EA70BB23-A958-57F2-96A4-77DDBCF6CD24"},
                          {"allow-com-apple-sftp-private-keys", "E3083CEB-E753-5571-9AF4-20452617F8C0"},
                          {"allow-com-apple-ssh-keygen-private-keys", "6EBD09BF-62F4-59DB-ADA1-A49D78995FAF"},
                          {"deny-all-other-processes-private-keys", "46310147-CF0F-526E-B858-628C1E2A9898"},
                          {"allow-com-apple-ssh-identity", "7B357F91-5089-54BD-B842-93246CEC2AA6"},
                          {"allow-com-apple-ssh-add-identity", "4A369E4F-4436-599C-A132-C24B196136CA"},
                          {"allow-com-apple-scp-identity", "6714D722-E3AB-56AF-90AB-BEAA9C356AB8"},
                          {"allow-com-apple-sftp-identity", "F6491572-6C41-59F7-B187-5AA71D5AB754"},
                          {"allow-com-apple-ssh-keygen-identity", "BE2970F1-0E49-5BA6-BD65-2FC8B036412D"},
                          {"deny-all-other-processes-identity", "91AE6384-692B-5B35-9B8A-CBA8E34E4291"},
                          {"allow-com-apple-ssh-known-hosts", "B11A202F-769A-5353-B15E-26FFD38BD075"},
                          {"allow-com-apple-ssh-add-known-hosts", "C8E863F6-B865-513D-AE13-0AC062F5F379"},
                          {"allow-com-apple-scp-known-hosts", "6FC792AC-34AB-5BC5-9E92-EF86ADFD8D78"},
                          {"allow-com-apple-sftp-known-hosts", "5ED76300-C1D1-5FFA-9B27-86C924425A0C"},
                          {"allow-com-apple-ssh-keygen-known-hosts", "23765BEF-2F4E-5EBD-83B1-4DB9C2E45638"},
                          {"deny-all-other-processes-known-hosts", "8F83D46B-DF64-50E9-91EA-680F9417C4A0"},
                          {"allow-public-keys", "2F35F706-72E6-51D6-948A-32CD3DC314CD"},
                      });
    expectIdentifiers(catalogPack("netrc").makeCompiledRuleRows("/home/alice/.netrc", RuleSource::pack, created, updated),
                      {
                          {"allow-com-apple-curl-netrc", "0897E9B0-9BD8-57FF-921E-79679DE4F0E0"},
                          {"deny-all-other-processes-netrc", "2DAB00F9-3B82-5732-91F8-511550083DC5"},
                      });
    // Compiled at "/", the system pack yields 27 rows, and only three of them are spot-checked by
    // index. Row 22 is the root-directory definition.
    const auto system = catalogPack("apple-system").makeCompiledRuleRows("/", RuleSource::pack, created, std::nullopt);
    ASSERT_EQ(system.size(), 27u);
    expectIdentifiers({system[0], system[1], system[22]},
                      {
                          {"apple-system-all-any", "1BF07C56-8CF6-55C7-A819-97CCE94AEEA2"},
                          {"apple-system-system-library", "0C5FBB4C-D624-5237-A4AD-92EC2FFE8628"},
                          {"apple-system-root-dir", "ABF6FA20-B4B2-5D4A-A4D5-8DF4EDEEC291"},
                      });
}

// "**" is not resolved against the working directory, nor a rule under a
// relative home: every process compiles the same rules.
TEST(ProtectionPackCompilerTests, RulesDoNotDependOnTheWorkingDirectory) {
    // Each compile runs while its own ScopedWorkingDirectory object is alive. Equal results from
    // two separate calls show that the current directory never enters the rules.
    const auto compileIn = [](const char* packID, const char* target) {
        const pellmark::testing::ScopedWorkingDirectory directory;
        return catalogPack(packID).makeCompiledRules(target, RuleSource::pack, created, std::nullopt);
    };
    const std::vector<Rule> system = compileIn("apple-system", "/");
    EXPECT_EQ(system, compileIn("apple-system", "/"));
    EXPECT_EQ(system[0].targetPattern, PathPattern::glob("**"));
    EXPECT_EQ(system[0].id.uuidString(), "1BF07C56-8CF6-55C7-A819-97CCE94AEEA2");

    const std::vector<Rule> relative = compileIn("ssh", "rel/.ssh/**");
    EXPECT_EQ(relative, compileIn("ssh", "rel/.ssh/**"));
    EXPECT_EQ(relative[0].targetPattern, PathPattern::glob("rel/.ssh/id_*"));
    EXPECT_EQ(compileIn("ssh", "/.ssh/**")[0].targetPattern, PathPattern::glob("/.ssh/id_*"));
}

TEST(ProtectionPackCompilerTests, CompiledRulesCarryTheDefinitions) {
    const auto rows = catalogPack("ssh").makeCompiledRuleRows("/home/alice/.ssh/**", RuleSource::pack, created, updated);
    // Row 0 is the first tool allow rule of the private-key group. It is pinned to an exact
    // signing id, admits any process path and any operation, and raises no alert.
    const Rule& tool = rows[0].rule;
    EXPECT_EQ(tool.signingIdMatch, SigningIdMatch::exact("org.debian.openssh-client.ssh"));
    EXPECT_EQ(tool.processPattern, PathPattern::any());
    EXPECT_EQ(tool.targetPattern, PathPattern::glob("/home/alice/.ssh/id_*"));
    EXPECT_EQ(tool.operation, FileOperation::any);
    EXPECT_EQ(tool.action, Decision::allow());
    EXPECT_EQ(tool.source, RuleSource::pack);
    EXPECT_EQ(tool.signingCategory, SigningCategory::any);
    EXPECT_EQ(tool.alertMode, RuleAlertMode::none);
    EXPECT_EQ(tool.createdAt, created);
    EXPECT_EQ(tool.updatedAt, updated);
    EXPECT_EQ(rows[0].defaultAlertMode, RuleAlertMode::none);

    // Row 17 is the deny for all other processes in the known-hosts group. It has no signing id
    // and notifies, and its row records notify as the default alert mode as well.
    const Rule& deny = rows[17].rule;
    EXPECT_FALSE(deny.signingIdMatch);
    EXPECT_EQ(deny.processPattern, PathPattern::any());
    EXPECT_EQ(deny.targetPattern, PathPattern::glob("/home/alice/.ssh/known_hosts*"));
    EXPECT_EQ(deny.action, Decision::deny());
    EXPECT_EQ(deny.alertMode, RuleAlertMode::notify);
    EXPECT_EQ(rows[17].defaultAlertMode, RuleAlertMode::notify);
    EXPECT_EQ(rows[18].rule.targetPattern, PathPattern::glob("/home/alice/.ssh/id_*.pub"));

    // Without an update date, updatedAt falls back to the creation date for every compiled rule,
    // whatever the source.
    const auto withoutUpdate = catalogPack("netrc").makeCompiledRules("/home/alice/.netrc", RuleSource::user, created, std::nullopt);
    for (const Rule& rule : withoutUpdate) EXPECT_EQ(rule.updatedAt, created);
}

TEST(ProtectionPackCompilerTests, IdentifiersDependOnlyOnMeaningAndPlace) {
    const ProtectionPackDescriptor& ssh = catalogPack("ssh");
    const auto first = ssh.makeCompiledRules("/home/alice/.ssh/**", RuleSource::pack, created, std::nullopt);
    // The source and both dates differ here, yet the identifiers stay the same, so neither enters
    // the name.
    const auto again = ssh.makeCompiledRules("/home/alice/.ssh/**", RuleSource::system, updated, updated);
    EXPECT_EQ(identifiers(first), identifiers(again));

    const auto forHome = ssh.makeCompiledRulesForHome("/home/alice", RuleSource::pack, created, std::nullopt);
    EXPECT_EQ(forHome, first);

    // A different home shares no identifier with the first one, because the home path enters every
    // name.
    const auto otherUser = ssh.makeCompiledRules("/home/bob/.ssh/**", RuleSource::pack, created, std::nullopt);
    const std::vector<UUID> firstIDs = identifiers(first);
    for (const UUID& id : identifiers(otherUser)) {
        EXPECT_EQ(std::count(firstIDs.begin(), firstIDs.end(), id), 0) << id.uuidString();
    }
    // Nineteen rules, nineteen identifiers.
    EXPECT_EQ(std::set<UUID>(firstIDs.begin(), firstIDs.end()).size(), first.size());

    // The pack and definition enter the name: equal deny rules of two packs differ.
    const auto sshDeny = ssh.makeCompiledRuleRows("/home/alice/.ssh/**", RuleSource::pack, created, std::nullopt)[5];
    // Index 5 is the ssh private-key deny and index 1 is the netrc deny. The two are alike in kind
    // but come from different packs.
    const auto netrcDeny = catalogPack("netrc").makeCompiledRuleRows("/home/alice/.netrc", RuleSource::pack, created, std::nullopt)[1];
    EXPECT_NE(sshDeny.rule.id, netrcDeny.rule.id);

    // The system pack compiles at any path; its identifiers follow the path.
    const auto elsewhere = catalogPack("apple-system").makeCompiledRules("/srv", RuleSource::pack, created, std::nullopt);
    // At "/srv" the system pack still yields its 27 rules, but the first identifier differs from
    // the one computed at "/".
    EXPECT_EQ(elsewhere.size(), 27u);
    EXPECT_NE(elsewhere[0].id.uuidString(), "1BF07C56-8CF6-55C7-A819-97CCE94AEEA2");
}

TEST(ProtectionPackCompilerTests, TargetsThatImplyNoHomeFail) {
    for (const char* target : {"/home/alice/.ssh", "/home/alice/.ssh/*", "/home/alice/ssh/**", ""}) {
        try {
            catalogPack("ssh").makeCompiledRuleRows(target, RuleSource::pack, created, std::nullopt);
            ADD_FAILURE() << "compiled at " << target;
        } catch (const ProtectionPackCompilationError& error) {
            // The error carries the exact target string it was given, so equality with a freshly
            // built error also checks the path.
            EXPECT_EQ(error, ProtectionPackCompilationError::unmaterializableTargetPath(target));
            EXPECT_EQ(error.targetPath(), target);
        }
    }
    // The netrc pack needs the file to be named ".netrc", so a path ending in "netrc" without the
    // dot is refused.
    EXPECT_THROW(catalogPack("netrc").makeCompiledRules("/home/alice/netrc", RuleSource::pack, created, std::nullopt),
                 ProtectionPackCompilationError);
}

TEST(ProtectionPackCompilerTests, PathIdentitiesAreBoundToTheHome) {
    // The target "/home/alice/.x" matches materializedBasePath "~/.x", so "~" stands for the home
    // that precedes it.
    const ProtectionPackDescriptor custom{
        .id = "custom",
        .target = {.displayPath = "~/.x", .materializedBasePath = "~/.x", .suffix = ""},
        .rules =
            {
                {.id = "tool-path", .action = Decision::allow(), .targetPath = "~/.x", .identityTier = IdentityTier::path,
                 .identityValue = "~/bin//tool"},
                {.id = "every-process", .targetPath = "~/.x", .identityTier = IdentityTier::path, .identityValue = "*"},
                {.id = "team", .targetPath = "~/.x", .identityTier = IdentityTier::teamID, .identityValue = "~/T"},
                {.id = "bundle", .targetPath = "~", .identityTier = IdentityTier::path, .identityValue = "~/Apps/Tool.app"},
            },
    };
    const auto rules = custom.makeCompiledRules("/home/alice/.x", RuleSource::pack, created, std::nullopt);
    // In a path-tier identity, "~" expands to the home and the doubled slash collapses, so
    // "~/bin//tool" becomes "<home>/bin/tool".
    EXPECT_EQ(rules[0].processPattern, PathPattern::glob("/home/alice/bin/tool"));
    // The path identity "*" compiles to any process rather than to a glob.
    EXPECT_EQ(rules[1].processPattern, PathPattern::any());
    // A team-tier value is kept literally, and "~" is not expanded outside the path tier.
    EXPECT_EQ(rules[2].matchTeamId, "~/T");
    // A bare "~" target becomes the home directory itself.
    EXPECT_EQ(rules[3].targetPattern, PathPattern::glob("/home/alice"));
    EXPECT_EQ(rules[3].processPattern, PathPattern::glob("/home/alice/Apps/Tool.app/**"));
}
