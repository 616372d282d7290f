// Identity facts from the code-signature layer: what it verified about the
// file a process runs (read through /proc/PID/exe). A process whose code
// cannot be read, or whose signature does not verify, carries no identifiers
// and lacks the valid flag; its cdhash is still that of the file it runs,
// when the file could be read.
#pragma once

#include <memory>

#include "platform/es/ExecutableIdentity.hpp"
#include "platform/security/CodeSigning.hpp"

namespace pellmark {

class RealExecutableIdentityProvider final : public ExecutableIdentityProvider {
public:
    explicit RealExecutableIdentityProvider(std::shared_ptr<CodeSigning> codeSigning);

    ExecutableIdentity identityOf(pid_t pid, const std::string& executablePath) override;
    CodeDependencies dependenciesOf(const std::string& executablePath) override;

private:
    std::shared_ptr<CodeSigning> codeSigning_;
};

} // namespace pellmark
