// The identity facts of an executable that a message carries about the
// acting process. The code-signature layer establishes them; this layer only
// asks through ExecutableIdentityProvider, so tests can inject a fake.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/security/CodeDependencies.hpp"

namespace pellmark {

// The code-signing flags the rules read.
inline constexpr std::uint32_t esCodeSigningValid = 0x1;
inline constexpr std::uint32_t esCodeSigningAdhoc = 0x2;

struct ExecutableIdentity {
    std::optional<std::string> signingId;
    std::optional<std::string> teamId;
    std::array<std::uint8_t, 20> cdhash{};
    std::uint32_t codesigningFlags = 0;
    bool isPlatformBinary = false;

    bool operator==(const ExecutableIdentity&) const = default;
};

class ExecutableIdentityProvider {
public:
    virtual ~ExecutableIdentityProvider() = default;
    // The facts of the executable process `pid` runs, found at
    // `executablePath`; read it through /proc/PID/exe, as it ran. Called on
    // a client's delivery thread, never on the thread that answers the
    // guard's own opens, so it may open files. Whatever it cannot verify it
    // leaves out: nothing the process or its file merely claims.
    virtual ExecutableIdentity identityOf(pid_t pid, const std::string& executablePath) = 0;
    // What the facts for `executablePath` depend on besides the file itself
    // (its detached signature, the trust anchors, the package database), as
    // it is now. Facts given while it was equal still hold for the same
    // state of the file. About one stat.
    virtual CodeDependencies dependenciesOf(const std::string& executablePath) = 0;
};

} // namespace pellmark
