// Identity facts as the code-signature layer establishes them, field by
// field for each kind of code.
#include <gtest/gtest.h>

#include "platform/es/RealExecutableIdentityProvider.hpp"
#include "platform/security/FakeCodeSigning.hpp"

namespace pellmark {
namespace {

// The fake hands out code by pid, so the path passed to identityOf plays no part. Pid 14 has no
// code at all.
TEST(RealExecutableIdentityProviderTests, CarriesOnlyWhatTheSignatureLayerVerified) {
    auto codeSigning = std::make_shared<FakeCodeSigning>();
    const StaticCode platform = FakeCodeSigning::platformCode("/usr/bin/ssh", "openssh-client");
    const StaticCode developer = FakeCodeSigning::developerCode("/opt/tool/tool", "com.example.tool", "TEAM1");
    StaticCode invalid = FakeCodeSigning::unsignedCode("/opt/tool/forged");
    invalid.failure = SignatureFailure::untrustedSigner;
    const StaticCode unsignedCode = FakeCodeSigning::unsignedCode("/home/al/a.out");
    codeSigning->setProcessCode(10, platform);
    codeSigning->setProcessCode(11, developer);
    codeSigning->setProcessCode(12, invalid);
    codeSigning->setProcessCode(13, unsignedCode);
    RealExecutableIdentityProvider provider(codeSigning);

    // Builds the expected facts. The cdhash is taken from the code when there is one, and stays
    // default otherwise.
    const auto facts = [](std::optional<std::string> signingId, std::optional<std::string> teamId,
                          const StaticCode* code, std::uint32_t flags, bool platformBinary) {
        ExecutableIdentity identity;
        identity.signingId = std::move(signingId);
        identity.teamId = std::move(teamId);
        if (code) {
            identity.cdhash = code->cdhash();
        }
        identity.codesigningFlags = flags;
        identity.isPlatformBinary = platformBinary;
        return identity;
    };
    const struct {
        const char* name;
        pid_t pid;
        ExecutableIdentity expected;
    } cases[] = {
        {"platform binary", 10, facts("org.debian.openssh-client.ssh", std::nullopt, &platform, esCodeSigningValid, true)},
        {"developer signature", 11, facts("com.example.tool", "TEAM1", &developer, esCodeSigningValid, false)},
        {"signature that does not verify", 12, facts(std::nullopt, std::nullopt, &invalid, 0, false)},
        {"unsigned", 13, facts(std::nullopt, std::nullopt, &unsignedCode, 0, false)},
        {"no readable code", 14, ExecutableIdentity{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every field is compared on its own, so the failure shows which fact went wrong for which
        // kind of code.
        const ExecutableIdentity identity = provider.identityOf(c.pid, "/ignored");
        EXPECT_EQ(identity.signingId, c.expected.signingId);
        EXPECT_EQ(identity.teamId, c.expected.teamId);
        EXPECT_EQ(identity.cdhash, c.expected.cdhash);
        EXPECT_EQ(identity.codesigningFlags, c.expected.codesigningFlags);
        EXPECT_EQ(identity.isPlatformBinary, c.expected.isPlatformBinary);
    }
}

} // namespace
} // namespace pellmark
