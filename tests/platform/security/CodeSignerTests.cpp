/*
 * Tests CodeSigner, which signs a binary with a key and certificate issued by a throwaway test CA,
 * and checks the results through RealCodeSigning, trusting only that CA's anchor and pointing at a
 * package database directory that does not exist. Bad key and certificate pairs fail at
 * construction and bad identifiers fail at signing, with no signature file left behind.
 * Intermediate certificates given to the signer travel with the signature. The signing program
 * exits with 2 on usage errors, 1 on signing failures and 0 on success, and the build signs that
 * program under its own anchor with an owner-only key.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "support/SecurityTestSupport.hpp"
#include "platform/security/CodeRequirement.hpp"
#include "platform/security/CodeSigner.hpp"
#include "platform/security/RealCodeSigning.hpp"

namespace pellmark {
namespace {

using namespace testing_support;

class CodeSignerTests : public ::testing::Test {
protected:
    // The initializer list relies on directory, authority and leaf being declared in that order.
    // The anchor goes into the "anchors" subdirectory, and binary is a fresh copy of /usr/bin/true
    // for each test to sign.
    CodeSignerTests() : authority(directory.path(), "Test CA"), leaf(authority.issue("leaf")) {
        authority.installAnchor(directory / "anchors");
        binary = directory / "tool";
        copyFile("/usr/bin/true", binary);
    }

    TemporaryDirectory directory;
    TestCertificateAuthority authority;
    IssuedCertificate leaf;
    std::string binary;
};

TEST_F(CodeSignerTests, RefusesWhatWouldNotVerifyAndLeavesNoSignatureBehind) {
    const auto other = authority.issue("other");
    // A key from a different certificate, a missing key, a missing certificate, and a key file
    // given as the certificate are all refused.
    EXPECT_THROW(CodeSigner(other.keyPath, leaf.certificatePath), CodeSignerError);
    EXPECT_THROW(CodeSigner(directory / "missing.key", leaf.certificatePath), CodeSignerError);
    EXPECT_THROW(CodeSigner(leaf.keyPath, directory / "missing.pem"), CodeSignerError);
    EXPECT_THROW(CodeSigner(leaf.keyPath, leaf.keyPath), CodeSignerError);

    const CodeSigner signer(leaf.keyPath, leaf.certificatePath);
    // Refused identifiers: empty, with a space, with a double quote, and with non-ASCII UTF-8
    // bytes.
    for (const char* identifier : {"", "has space", "has\"quote", "caf\xc3\xa9"}) {
        EXPECT_THROW(signer.sign(binary, identifier), CodeSignerError) << identifier;
    }
    EXPECT_THROW(signer.sign(directory / "missing", "com.example"), CodeSignerError);
    // After all these failures, no file in the directory may have ".sig" in its path.
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        EXPECT_EQ(entry.path().string().find(".sig"), std::string::npos) << entry.path();
    }
}

TEST_F(CodeSignerTests, ChainCertificatesTravelWithTheSignature) {
    // The anchor issued an intermediate CA, which issued the leaf; only the
    // anchor is installed, so the intermediate must come with the signature.
    const TestCertificateAuthority intermediate(directory.path(), "Intermediate CA", &authority);
    // The intermediate certificate is written beside the binary, not into "anchors", so it is not
    // trusted on its own.
    intermediate.installAnchor(directory.path(), "intermediate.pem");
    const auto intermediateLeaf = intermediate.issue("intermediate-leaf");
    RealCodeSigning signing(testOptions(directory / "anchors", directory / "no-dpkg"));

    CodeSigner(intermediateLeaf.keyPath, intermediateLeaf.certificatePath).sign(binary, "com.example.tool");
    // Without the intermediate in the signature, the leaf cannot be chained to the anchor and is
    // reported as an untrusted signer.
    EXPECT_EQ(signing.codeAtPath(binary)->failure, SignatureFailure::untrustedSigner);

    CodeSigner(intermediateLeaf.keyPath, intermediateLeaf.certificatePath, {directory / "intermediate.pem"})
        .sign(binary, "com.example.tool");
    const auto result = signing.codeAtPath(binary);
    ASSERT_TRUE(result && result->signing) << result->failureDetail;
    EXPECT_EQ(result->signing->certificateHash, intermediateLeaf.certificateHash);
    EXPECT_EQ(result->signing->teamIdentifier, "ABCDE12345");
}

// std::system returns a wait status; this gives the exit code, or -1 when the command did not exit
// normally, for example when a signal killed it.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CodeSignerTests, SigningProgramSignsWithItsArguments) {
    const std::string tool = TOLVANE_SIGN_PROGRAM;
    const std::string quiet = " 2>/dev/null";
    // No arguments, a missing --identifier and an unknown option each give 2; a missing input file
    // gives 1. Standard error is discarded except on the final, successful run.
    EXPECT_EQ(run(tool + quiet), 2);
    EXPECT_EQ(run(tool + " --key " + leaf.keyPath + " --certificate " + leaf.certificatePath + " " + binary + quiet), 2);
    EXPECT_EQ(run(tool + " --bogus x" + quiet), 2);
    EXPECT_EQ(run(tool + " --key " + leaf.keyPath + " --certificate " + leaf.certificatePath +
                  " --identifier com.example.tool " + directory / "missing" + quiet),
              1);

    ASSERT_EQ(run(tool + " --key " + leaf.keyPath + " --certificate " + leaf.certificatePath +
                  " --identifier com.example.tool " + binary),
              0);
    RealCodeSigning signing(testOptions(directory / "anchors", directory / "no-dpkg"));
    const auto result = signing.codeAtPath(binary);
    ASSERT_TRUE(result && result->signing) << result->failureDetail;
    EXPECT_EQ(result->signing->identifier, "com.example.tool");
}

TEST(BuildSigningTests, BuildSignsItsOwnProgramsUnderItsOwnAnchor) {
    // The signing program was signed by the build with the key the build
    // made; the build's CA is the anchor.
    RealCodeSigning signing(testOptions(TOLVANE_BUILD_TRUST_ANCHORS, "/nonexistent"));
    const auto result = signing.codeAtPath(TOLVANE_SIGN_PROGRAM);
    ASSERT_TRUE(result) << result.errorDescription();
    ASSERT_TRUE(result->signing) << result->failureDetail;
    EXPECT_EQ(result->signing->kind, CodeSignatureKind::developer);
    EXPECT_EQ(result->signing->identifier, "dev.dromlex.tolvane.sign");
    EXPECT_EQ(result->signing->teamIdentifier, TOLVANE_BUILD_TEAM_ID);
    // The pin accepts only the build's team identifier, not just any developer-signed code.
    const auto pin = CodeRequirement::compile(
        R"(anchor apple generic and identifier "dev.dromlex.tolvane.sign" and certificate leaf[subject.OU] = ")" +
        std::string(TOLVANE_BUILD_TEAM_ID) + "\"");
    EXPECT_TRUE(pin.isSatisfiedBy(result.code()));

    // The private key is for the owner's eyes only.
    struct stat st {};
    ASSERT_EQ(::stat(TOLVANE_BUILD_SIGNING_KEY, &st), 0);
    // Masking with 0077 keeps the group and other permission bits, which must all be zero.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

} // namespace
} // namespace pellmark
