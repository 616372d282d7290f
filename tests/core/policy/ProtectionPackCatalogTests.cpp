/*
 * Checks the fixed catalog of protection packs. It covers their order and lookup by id, and each
 * descriptor's title, flags, rule count, target and preview rows. It also covers the approved
 * tools and the generated allow and deny rules. The last tests check how a pack target is
 * materialised for a home directory and recognised as canonical. Those tests use temporary
 * directories, a changed working directory and symbolic links on disk. pack and definitionIDs are
 * the lookup and listing helpers every test builds on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/policy/ProtectionPackCatalog.hpp"
#include "core/policy/TemporaryDirectory.hpp"

using namespace pellmark;

namespace {

const ProtectionPackDescriptor& pack(std::string_view id) {
    const ProtectionPackDescriptor* found = ProtectionPackCatalog::descriptor(id);
    // descriptor returns nullptr for ids it does not know, so throwing here makes a typo a test
    // error instead of a null dereference.
    if (!found) throw std::logic_error("no pack " + std::string(id));
    return *found;
}

std::vector<std::string> definitionIDs(const ProtectionPackDescriptor& descriptor) {
    std::vector<std::string> ids;
    for (const auto& definition : descriptor.rules) ids.push_back(definition.id);
    return ids;
}

} // namespace

TEST(ProtectionPackCatalogTests, HoldsThreePacks) {
    std::vector<std::string> ids;
    for (const auto& descriptor : ProtectionPackCatalog::all()) ids.push_back(descriptor.id);
    // all() must list the packs in this order, because the index checks below rely on it.
    EXPECT_EQ(ids, (std::vector<std::string>{"apple-system", "ssh", "netrc"}));
    ASSERT_EQ(ProtectionPackCatalog::recommended().size(), 1u);
    EXPECT_EQ(ProtectionPackCatalog::recommended().front().id, "ssh");

    // descriptor is expected to return a pointer into all(), so its address must equal the third
    // element's.
    EXPECT_EQ(ProtectionPackCatalog::descriptor("netrc"), &ProtectionPackCatalog::all()[2]);
    // Lookup is exact: a different case, a leading space and the empty id all miss.
    EXPECT_EQ(ProtectionPackCatalog::descriptor("SSH"), nullptr);
    EXPECT_EQ(ProtectionPackCatalog::descriptor(" ssh"), nullptr);
    EXPECT_EQ(ProtectionPackCatalog::descriptor(""), nullptr);

    const struct {
        const char* id; const char* title; bool recommended; bool removable; std::size_t rules;
        ProtectionPackTarget target;
    } cases[] = {
        {"apple-system", "Linux System", false, false, 27, {"Linux", "/", ""}},
        {"ssh", "SSH", true, true, 19, {"~/.ssh/**", "~/.ssh", "/**"}},
        {"netrc", ".netrc", false, true, 2, {"~/.netrc", "~/.netrc", ""}},
    };
    for (const auto& c : cases) {
        const ProtectionPackDescriptor& descriptor = pack(c.id);
        EXPECT_EQ(descriptor.title, c.title);
        EXPECT_EQ(descriptor.isRecommended, c.recommended) << c.id;
        EXPECT_EQ(descriptor.isRemovable, c.removable) << c.id;
        EXPECT_EQ(descriptor.generatedRuleCount(), c.rules) << c.id;
        EXPECT_EQ(descriptor.target, c.target) << c.id;
        // previewRules stays parallel to rules, with the same length and row i equal to
        // rules[i].previewRow(). A rule added without its preview fails here.
        ASSERT_EQ(descriptor.previewRules.size(), descriptor.rules.size()) << c.id;
        for (std::size_t i = 0; i < descriptor.rules.size(); ++i) {
            EXPECT_EQ(descriptor.previewRules[i], descriptor.rules[i].previewRow()) << c.id << " " << i;
        }
    }
    EXPECT_EQ(pack("ssh").summary, "Protect standard SSH private keys and known-host data under `~/.ssh`, while "
                                   "leaving public keys and `config` editable.");
    EXPECT_EQ(pack("ssh").approvedToolSummary, "Debian OpenSSH only: ssh, ssh-add, scp, sftp, ssh-keygen.");
    EXPECT_EQ(pack("netrc").approvedToolSummary, "Debian `curl` only via a stable signing identity.");
}

TEST(ProtectionPackCatalogTests, ApprovedToolsAreDebianPlatformBinaries) {
    const struct { const char* pack; const char* id; const char* title; const char* path; const char* identity; } cases[] = {
        {"ssh", "allow-com-apple-ssh", "Allow `ssh`", "/usr/bin/ssh", "org.debian.openssh-client.ssh"},
        {"ssh", "allow-com-apple-ssh-add", "Allow `ssh-add`", "/usr/bin/ssh-add", "org.debian.openssh-client.ssh-add"},
        {"ssh", "allow-com-apple-scp", "Allow `scp`", "/usr/bin/scp", "org.debian.openssh-client.scp"},
        {"ssh", "allow-com-apple-sftp", "Allow `sftp`", "/usr/bin/sftp", "org.debian.openssh-client.sftp"},
        {"ssh", "allow-com-apple-ssh-keygen", "Allow `ssh-keygen`", "/usr/bin/ssh-keygen",
         "org.debian.openssh-client.ssh-keygen"},
        {"netrc", "allow-com-apple-curl", "Allow `curl`", "/usr/bin/curl", "org.debian.curl.curl"},
    };
    std::vector<ProtectionPackApprovedTool> expected;
    for (const auto& c : cases) {
        expected.push_back({c.id, c.title, c.path, IdentityTier::signingID, c.identity, SigningCategory::any});
    }
    std::vector<ProtectionPackApprovedTool> actual;
    // Tools are gathered in catalog order and compared as one list. The ssh tools therefore
    // precede curl, and the system pack must contribute none.
    for (const auto& descriptor : ProtectionPackCatalog::all()) {
        actual.insert(actual.end(), descriptor.approvedTools.begin(), descriptor.approvedTools.end());
    }
    EXPECT_EQ(actual, expected);
}

TEST(ProtectionPackCatalogTests, GeneratesToolAndDenyRulesPerScope) {
    std::vector<std::string> expected;
    // The ssh rules are generated scope by scope, each with five tool allows in tool order
    // followed by one deny, and allow-public-keys comes last. That gives 3 × 6 + 1 = 19, the count
    // checked earlier.
    for (const char* scope : {"private-keys", "identity", "known-hosts"}) {
        for (const char* tool : {"ssh", "ssh-add", "scp", "sftp", "ssh-keygen"}) {
            expected.push_back(std::string("allow-com-apple-") + tool + "-" + scope);
        }
        expected.push_back(std::string("deny-all-other-processes-") + scope);
    }
    expected.push_back("allow-public-keys");
    EXPECT_EQ(definitionIDs(pack("ssh")), expected);
    EXPECT_EQ(definitionIDs(pack("netrc")),
              (std::vector<std::string>{"allow-com-apple-curl-netrc", "deny-all-other-processes-netrc"}));

    const ProtectionPackDescriptor& ssh = pack("ssh");
    // Rule 0 is the first tool in the first scope: ssh is allowed on "~/.ssh/id_*" by signing ID,
    // with no alert.
    const ProtectionPackRuleDefinition toolRule{"allow-com-apple-ssh-private-keys", "Allow `ssh`", Decision::allow(),
                                                FileOperation::any, "~/.ssh/id_*", IdentityTier::signingID,
                                                "org.debian.openssh-client.ssh", SigningCategory::any,
                                                RuleAlertMode::none};
    // Rule 17 is the deny that closes the third scope (2 × 6 + 5). It matches any process by path
    // "*" and alerts with notify.
    const ProtectionPackRuleDefinition denyRule{"deny-all-other-processes-known-hosts", "all processes",
                                                Decision::deny(), FileOperation::any, "~/.ssh/known_hosts*",
                                                IdentityTier::path, "*", SigningCategory::any, RuleAlertMode::notify};
    const ProtectionPackRuleDefinition publicKeys{"allow-public-keys", "all processes", Decision::allow(),
                                                  FileOperation::any, "~/.ssh/id_*.pub", IdentityTier::path, "*",
                                                  SigningCategory::any, RuleAlertMode::none};
    EXPECT_EQ(ssh.rules[0], toolRule);
    EXPECT_EQ(ssh.rules[17], denyRule);
    EXPECT_EQ(ssh.rules[18], publicKeys);
    // Index 6 starts the second scope, whose target is "~/.ssh/identity".
    EXPECT_EQ(ssh.rules[6].targetPath, "~/.ssh/identity");

    // Preview rows label the identity value with its tier. Index 5, the first scope's deny, keeps
    // the private-key target.
    EXPECT_EQ(ssh.previewRules[0].identitySummary, "Signing ID: org.debian.openssh-client.ssh");
    EXPECT_EQ(ssh.previewRules[5].identitySummary, "Process Path: *");
    EXPECT_EQ(ssh.previewRules[5].targetPath, "~/.ssh/id_*");
}

TEST(ProtectionPackCatalogTests, SystemPackAllowsBaselineReads) {
    const ProtectionPackDescriptor& system = pack("apple-system");
    // The table is listed in rule order, and its length must equal the system pack's rule count.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"apple-system-all-any", "**"},
        {"apple-system-system-library", "/usr/lib/**"},
        {"apple-system-cryptexes", "/usr/lib64/**"},
        {"apple-system-ios-support", "/lib/**"},
        {"apple-system-icu", "/usr/share/locale/**"},
        {"apple-system-timezone", "/usr/share/zoneinfo/**"},
        {"apple-system-libobjc", "/etc/ld.so.cache"},
        {"apple-system-dev-null", "/dev/null"},
        {"apple-system-dev-zero", "/dev/zero"},
        {"apple-system-dev-random", "/dev/random"},
        {"apple-system-dev-urandom", "/dev/urandom"},
        {"apple-system-dev-autofs-nowait", "/dev/full"},
        {"apple-system-dev-dtracehelper", "/dev/ptmx"},
        {"apple-system-dev-stdin", "/dev/stdin"},
        {"apple-system-dev-stdout", "/dev/stdout"},
        {"apple-system-dev-stderr", "/dev/stderr"},
        {"apple-system-dev-tty", "/dev/tty"},
        {"apple-system-dev-fd", "/dev/fd"},
        {"apple-system-dev-fd-children", "/dev/fd/**"},
        {"apple-system-cf-user-text-encoding-users", "/home/*/.config/locale.conf"},
        {"apple-system-cf-user-text-encoding-root", "/root/.config/locale.conf"},
        {"apple-system-diagnosticd-filter", "/etc/nsswitch.conf"},
        {"apple-system-root-dir", "/"},
        {"apple-system-bin-dir", "/bin"},
        {"apple-system-sbin-dir", "/sbin"},
        {"apple-system-usr-bin-dir", "/usr/bin"},
        {"apple-system-usr-sbin-dir", "/usr/sbin"},
    };
    ASSERT_EQ(system.rules.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ProtectionPackRuleDefinition& rule = system.rules[i];
        EXPECT_EQ(rule.id, expected[i].first);
        EXPECT_EQ(rule.targetPath, expected[i].second) << rule.id;
        EXPECT_EQ(rule.action, Decision::allow()) << rule.id;
        EXPECT_EQ(rule.identityTier, IdentityTier::path) << rule.id;
        EXPECT_EQ(rule.identityValue, "*") << rule.id;
        EXPECT_EQ(rule.defaultAlertMode, RuleAlertMode::none) << rule.id;
        // Only the first rule differs: it covers any operation on "**" but is limited to one
        // signing category and has its own title. Every other rule allows reads by any process.
        const bool first = i == 0;
        EXPECT_EQ(rule.operation, first ? FileOperation::any : FileOperation::read) << rule.id;
        EXPECT_EQ(rule.signingCategory, first ? SigningCategory::appleSystem : SigningCategory::any) << rule.id;
        EXPECT_EQ(rule.title, first ? "Linux system processes" : "all processes") << rule.id;
    }
    EXPECT_TRUE(system.approvedTools.empty());
}

TEST(ProtectionPackCatalogTests, MaterialisesTargetsForAHomeDirectory) {
    // The home is joined to the pack's home-relative target and normalised lexically, so trailing
    // slashes, doubled slashes and "." disappear. An empty home gives a path under "/", and a
    // relative home stays relative. The system pack's target ignores the home.
    const struct { const char* pack; const char* home; const char* target; } cases[] = {
        {"apple-system", "/home/alice", "/"},
        {"apple-system", "", "/"},
        {"ssh", "/home/alice", "/home/alice/.ssh/**"},
        {"ssh", "/home/alice/", "/home/alice/.ssh/**"},
        {"ssh", "/home//alice/./", "/home/alice/.ssh/**"},
        {"ssh", "", "/.ssh/**"},
        // Relative homes stay relative, the same in every process.
        {"ssh", "rel", "rel/.ssh/**"},
        {"netrc", "/home/alice", "/home/alice/.netrc"},
    };
    // Moving the working directory elsewhere would expose any relative home that got resolved
    // against it.
    const pellmark::testing::ScopedWorkingDirectory elsewhere;
    for (const auto& c : cases) EXPECT_EQ(pack(c.pack).materializedTargetPath(c.home), c.target) << c.pack << " " << c.home;
}

TEST(ProtectionPackCatalogTests, CanonicalTargets) {
    using Optional = std::optional<std::string>;
    const struct { const char* pack; const char* path; Optional canonical; bool isCanonical; } cases[] = {
        {"ssh", "/home/alice/.ssh/**", "/home/alice/.ssh/**", true},
        {"ssh", "/home/alice//.ssh/**", "/home/alice/.ssh/**", false},
        {"ssh", "/home/alice/.ssh", std::nullopt, false},
        {"ssh", "/home/alice/.ssh/*", std::nullopt, false},
        {"ssh", "/home/alice/ssh/**", std::nullopt, false},
        {"ssh", "/.ssh/**", "/.ssh/**", true},
        {"ssh", "rel/.ssh/**", "rel/.ssh/**", false},
        {"netrc", "/home/alice/.netrc", "/home/alice/.netrc", true},
        {"netrc", ".netrc", std::nullopt, false},
        {"apple-system", "/", "/", true},
        {"apple-system", "/home/alice", "/", false},
        {"apple-system", "//", "/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pack(c.pack).canonicalMaterializedTargetPath(c.path), c.canonical) << c.pack << " " << c.path;
        EXPECT_EQ(pack(c.pack).hasCanonicalMaterializedTargetPath(c.path), c.isCanonical) << c.pack << " " << c.path;
    }
}

TEST(ProtectionPackCatalogTests, CanonicalTargetForAHomeDirectoryOnDisk) {
    namespace fs = std::filesystem;
    const pellmark::testing::TemporaryDirectory home;
    const pellmark::testing::TemporaryDirectory elsewhere;
    // fs::canonical removes any symbolic link in the temporary directory's path, which would
    // otherwise make even the correct form fail.
    const std::string h = fs::canonical(home.path()).string();
    fs::create_directory(h + "/.ssh");
    const ProtectionPackDescriptor& ssh = pack("ssh");
    // Only the exact form passes; a different home, a doubled slash, a trailing slash or a "."
    // segment fails.
    EXPECT_TRUE(ssh.hasCanonicalMaterializedTargetPath(h + "/.ssh/**", h));
    EXPECT_FALSE(ssh.hasCanonicalMaterializedTargetPath(h + "/.ssh/**", h + "/other"));
    EXPECT_FALSE(ssh.hasCanonicalMaterializedTargetPath(h + "//.ssh/**", h));
    EXPECT_FALSE(ssh.hasCanonicalMaterializedTargetPath(h + "/.ssh/**/", h));
    EXPECT_FALSE(ssh.hasCanonicalMaterializedTargetPath(h + "/./.ssh/**", h));
    EXPECT_TRUE(pack("apple-system").hasCanonicalMaterializedTargetPath("/", h));

    // A symbolic link anywhere in the path disqualifies it.
    const std::string linked = h + "/linked";
    // A home reached through a link fails even though the spelled path is in canonical form.
    fs::create_directory_symlink(fs::canonical(elsewhere.path()), linked);
    fs::create_directory(linked + "/.ssh");
    EXPECT_FALSE(ssh.hasCanonicalMaterializedTargetPath(linked + "/.ssh/**", linked));
    // The real .ssh is removed first because create_directory_symlink fails when the name already
    // exists; a linked .ssh must then fail as well.
    fs::remove_all(h + "/.ssh");
    fs::create_directory_symlink(fs::canonical(elsewhere.path()), h + "/.ssh");
    EXPECT_FALSE(ssh.hasCanonicalMaterializedTargetPath(h + "/.ssh/**", h));
}
