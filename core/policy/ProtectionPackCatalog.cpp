/*
 * Builds the three built-in packs and serves them read-only. A pack's rule definitions come from
 * target scopes crossed with its approved tools, plus allow rules written out by hand, and
 * finished() then adds one preview row per definition. all() builds the packs once, inside a
 * function-local static whose initialisation C++ makes thread-safe. recommended() and descriptor()
 * both read from all(), so every pointer or reference they return points into that single static
 * vector and stays valid for the rest of the program.
 */
#include "core/policy/ProtectionPackCatalog.hpp"

namespace pellmark::ProtectionPackCatalog {

namespace {

// A target glob of a pack whose rules are generated: each approved tool may
// access it, every other process is denied and raises an alert.
struct ProtectionPackRuleTargetScope {
    std::string id;
    std::string targetPath;
};

// Gives scopes × (tools + 1) definitions, in this order: for each scope, one allow row per tool,
// then that scope's deny row. For example, ssh has 3 scopes and 5 tools, so 18 rows. Because a
// definition's id enters the compiled rule identifier, tool and scope ids must combine into
// distinct strings.
std::vector<ProtectionPackRuleDefinition> makeRuleDefinitions(const std::vector<ProtectionPackRuleTargetScope>& scopes,
                                                              const std::vector<ProtectionPackApprovedTool>& tools) {
    std::vector<ProtectionPackRuleDefinition> definitions;
    for (const ProtectionPackRuleTargetScope& scope : scopes) {
        for (const ProtectionPackApprovedTool& tool : tools) {
            // The id is the tool's id plus the scope's id, e.g. "allow-com-apple-ssh" and
            // "private-keys" give "allow-com-apple-ssh-private-keys". The row allows every
            // operation without an alert.
            definitions.push_back({
                .id = tool.id + "-" + scope.id,
                .title = tool.title,
                .action = Decision::allow(),
                .operation = FileOperation::any,
                .targetPath = scope.targetPath,
                .identityTier = tool.identityTier,
                .identityValue = tool.identityValue,
                .signingCategory = tool.signingCategory,
                .defaultAlertMode = RuleAlertMode::none,
            });
        }
        // The scope's catch-all comes after its tools. It uses identity tier path with "*", which
        // compile() keeps as written to mean every process, so it denies any other process and
        // raises a notify alert.
        definitions.push_back({
            .id = "deny-all-other-processes-" + scope.id,
            .title = "all processes",
            .action = Decision::deny(),
            .operation = FileOperation::any,
            .targetPath = scope.targetPath,
            .identityTier = IdentityTier::path,
            .identityValue = "*",
            .signingCategory = SigningCategory::any,
            .defaultAlertMode = RuleAlertMode::notify,
        });
    }
    return definitions;
}

// An allow rule for every process: the baseline of system access.
ProtectionPackRuleDefinition allowEveryProcess(std::string id, std::string title, FileOperation operation,
                                               std::string targetPath, SigningCategory signingCategory) {
    // The identity is the path "*", so the rule covers any process; only `signingCategory` can
    // narrow it. The system pack's first rule narrows it to appleSystem.
    return {
        .id = std::move(id),
        .title = std::move(title),
        .action = Decision::allow(),
        .operation = operation,
        .targetPath = std::move(targetPath),
        .identityTier = IdentityTier::path,
        .identityValue = "*",
        .signingCategory = signingCategory,
        .defaultAlertMode = RuleAlertMode::none,
    };
}

// A Debian platform binary, identified as the code-signature layer
// identifies it: "org.debian." + package + "." + file name, no team.
ProtectionPackApprovedTool debianTool(std::string id, std::string_view package, std::string_view file) {
    // For example, package "openssh-client" and file "ssh" give the identity
    // "org.debian.openssh-client.ssh", the path "/usr/bin/ssh" and the title "Allow `ssh`".
    return {
        .id = std::move(id),
        .title = "Allow `" + std::string(file) + "`",
        .executablePath = "/usr/bin/" + std::string(file),
        .identityTier = IdentityTier::signingID,
        .identityValue = "org.debian." + std::string(package) + "." + std::string(file),
        .signingCategory = SigningCategory::any,
    };
}

// Appends previewRules in the order of `rules`, which keeps the two vectors aligned index by
// index. Callers pass an empty previewRules and a complete `rules` list.
ProtectionPackDescriptor finished(ProtectionPackDescriptor descriptor) {
    for (const ProtectionPackRuleDefinition& definition : descriptor.rules) {
        descriptor.previewRules.push_back(definition.previewRow());
    }
    return descriptor;
}

// Read access to the system files and pseudo-devices that nearly every
// process opens. The identifiers stay those every program and stored
// reference know; the targets are their Linux counterparts.
ProtectionPackDescriptor systemPack() {
    // 27 rules in all. The first allows any operation anywhere ("**", which stays relative after
    // compilation) to the appleSystem category only. The 26 below allow reads only, to any signer.
    std::vector<ProtectionPackRuleDefinition> rules{
        allowEveryProcess("apple-system-all-any", "Linux system processes", FileOperation::any, "**",
                          SigningCategory::appleSystem),
    };
    const std::pair<const char*, const char*> readable[] = {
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
    // Each id and path pair becomes a read-only allow for every process.
    for (const auto& [id, targetPath] : readable) {
        rules.push_back(allowEveryProcess(id, "all processes", FileOperation::read, targetPath, SigningCategory::any));
    }
    return finished({
        .id = "apple-system",
        .title = "Linux System",
        .summary = "Baseline allow rules for Linux system paths and pseudo-devices required by virtually every "
                   "process on the system.",
        .targetSummary = "Linux system libraries, runtime data, and pseudo-devices.",
        .approvedToolSummary = "All processes (baseline system access).",
        .approvedTools = {},
        .isRecommended = false,
        .isRemovable = false,
        .previewRules = {},
        .target = {.displayPath = "Linux", .materializedBasePath = "/", .suffix = ""},
        .rules = std::move(rules),
    });
}

ProtectionPackDescriptor sshPack() {
    std::vector<ProtectionPackApprovedTool> tools{
        debianTool("allow-com-apple-ssh", "openssh-client", "ssh"),
        debianTool("allow-com-apple-ssh-add", "openssh-client", "ssh-add"),
        debianTool("allow-com-apple-scp", "openssh-client", "scp"),
        debianTool("allow-com-apple-sftp", "openssh-client", "sftp"),
        debianTool("allow-com-apple-ssh-keygen", "openssh-client", "ssh-keygen"),
    };
    std::vector<ProtectionPackRuleDefinition> rules = makeRuleDefinitions(
        {
            {.id = "private-keys", .targetPath = "~/.ssh/id_*"},
            {.id = "identity", .targetPath = "~/.ssh/identity"},
            {.id = "known-hosts", .targetPath = "~/.ssh/known_hosts*"},
        },
        tools);
    // The "id_*" scope covers the public keys too; they stay open to all.
    rules.push_back(allowEveryProcess("allow-public-keys", "all processes", FileOperation::any, "~/.ssh/id_*.pub",
                                      SigningCategory::any));
    return finished({
        .id = "ssh",
        .title = "SSH",
        .summary = "Protect standard SSH private keys and known-host data under `~/.ssh`, while leaving public keys "
                   "and `config` editable.",
        .targetSummary = "`~/.ssh` private keys plus `known_hosts*`.",
        .approvedToolSummary = "Debian OpenSSH only: ssh, ssh-add, scp, sftp, ssh-keygen.",
        .approvedTools = tools,
        .isRecommended = true,
        .isRemovable = true,
        .previewRules = {},
        .target = {.displayPath = "~/.ssh/**", .materializedBasePath = "~/.ssh", .suffix = "/**"},
        .rules = std::move(rules),
    });
}

// One scope and one tool give two definitions: curl's allow and the deny for all other processes.
// The suffix is empty, so home "/home/a" gives the target "/home/a/.netrc".
ProtectionPackDescriptor netrcPack() {
    std::vector<ProtectionPackApprovedTool> tools{debianTool("allow-com-apple-curl", "curl", "curl")};
    std::vector<ProtectionPackRuleDefinition> rules =
        makeRuleDefinitions({{.id = "netrc", .targetPath = "~/.netrc"}}, tools);
    return finished({
        .id = "netrc",
        .title = ".netrc",
        .summary = "Protect machine-scoped plaintext credentials stored in `~/.netrc`.",
        .targetSummary = "~/.netrc",
        .approvedToolSummary = "Debian `curl` only via a stable signing identity.",
        .approvedTools = tools,
        .isRecommended = false,
        .isRemovable = true,
        .previewRules = {},
        .target = {.displayPath = "~/.netrc", .materializedBasePath = "~/.netrc", .suffix = ""},
        .rules = std::move(rules),
    });
}

} // namespace

// Order: apple-system, ssh, netrc. Positions in this vector are also the order of recommended().
const std::vector<ProtectionPackDescriptor>& all() {
    static const std::vector<ProtectionPackDescriptor> packs{systemPack(), sshPack(), netrcPack()};
    return packs;
}

const std::vector<ProtectionPackDescriptor>& recommended() {
    // With the flags as set above, only "ssh" is chosen.
    static const std::vector<ProtectionPackDescriptor> packs = [] {
        std::vector<ProtectionPackDescriptor> chosen;
        for (const ProtectionPackDescriptor& pack : all()) {
            if (pack.isRecommended) chosen.push_back(pack);
        }
        return chosen;
    }();
    return packs;
}

// A linear scan; an unknown id, or one that differs only in case, gives null.
const ProtectionPackDescriptor* descriptor(std::string_view id) {
    for (const ProtectionPackDescriptor& pack : all()) {
        if (pack.id == id) return &pack;
    }
    return nullptr;
}

} // namespace pellmark::ProtectionPackCatalog
