// The built-in allowlist entries, which can be neither removed nor
// replaced: the system executables whose file operations must never wait on
// the guard (blocking them would stall the machine), and the product's own
// components.
//
// The extension mutes every critical path as a literal executable path
// when its file-access client starts. The list keeps the length and order
// stored data and peers rely on; each entry is the Linux executable that
// plays the part of the original one (see docs/linux-mapping.md).
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "core/model/AllowlistRule.hpp"

namespace pellmark {

struct ImmutableAllowlist {
    static constexpr std::array<std::string_view, 15> criticalSystemPaths{
        "/usr/lib/dbus-1.0/dbus-daemon-launch-helper",
        "/usr/lib/systemd/systemd-logind",
        "/usr/bin/dbus-daemon",
        "/usr/lib/systemd/systemd-udevd",
        "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2",
        "/usr/lib/systemd/systemd-journald",
        "/usr/bin/gnome-keyring-daemon",
        "/usr/lib/systemd/systemd-resolved",
        "/usr/sbin/apparmor_parser",
        "/usr/lib/systemd/systemd-userdbd",
        "/usr/lib/systemd/systemd",
        "/usr/lib/polkit-1/polkitd",
        "/usr/sbin/auditd",
        "/usr/libexec/dconf-service",
        "/usr/sbin/NetworkManager",
    };

    // The code-signing team identifier of the product's own components, set
    // when the product is built (TOLVANE_ALLOWLIST_TEAM_ID).
    static const std::string_view pellmarkTeamID;

    // One immutable system entry per critical path, in list order, each
    // with a new id.
    static std::vector<AllowlistRule> criticalPathRules();
    // The entry of the product's own components, with a new id.
    static AllowlistRule pellmarkTeamRule();
    // criticalPathRules() followed by pellmarkTeamRule(): sixteen entries.
    static std::vector<AllowlistRule> allImmutableRules();
};

} // namespace pellmark
