/*
 * Turns what the code-signing layer reports about a running process into an ExecutableIdentity,
 * and passes dependency queries to the same layer unchanged.
 */
#include "platform/es/RealExecutableIdentityProvider.hpp"

#include "platform/es/ESLog.hpp"

namespace pellmark {

RealExecutableIdentityProvider::RealExecutableIdentityProvider(std::shared_ptr<CodeSigning> codeSigning)
    : codeSigning_(std::move(codeSigning)) {}

ExecutableIdentity RealExecutableIdentityProvider::identityOf(pid_t pid, const std::string& executablePath) {
    ExecutableIdentity identity;
    const StaticCodeResult result = codeSigning_->codeForProcess(pid);
    if (!result) {
        esLogger().debug("No code identity for pid {} ({}): {}", pid, log::priv(executablePath),
                         log::priv(result.errorDescription()));
        // A failed lookup yields the default-constructed identity and leaves only a debug line.
        return identity;
    }
    const StaticCode& code = result.code();
    // The cdhash is filled whenever code was obtained, even when no signing information came with
    // it.
    identity.cdhash = code.cdhash();
    if (code.signing) {
        identity.signingId = code.signing->identifier;
        identity.teamId = code.signing->teamIdentifier;
        // The valid bit is added to the signature's own flags; it is set only on this branch.
        identity.codesigningFlags = esCodeSigningValid | code.signing->flags;
        identity.isPlatformBinary = code.isPlatformBinary();
    }
    return identity;
}

CodeDependencies RealExecutableIdentityProvider::dependenciesOf(const std::string& executablePath) {
    return codeSigning_->dependenciesOf(executablePath);
}

} // namespace pellmark
