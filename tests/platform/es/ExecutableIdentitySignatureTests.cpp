// The extension's identity cache over the real signature layer and a real
// process: what the facts rest on besides the executable itself (the signature
// beside it, the anchors) is noticed once the recheck interval has passed,
// though the executable's own file never changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/es/ExecutableIdentityCache.hpp"
#include "platform/es/ProcessFacts.hpp"
#include "platform/es/RealExecutableIdentityProvider.hpp"
#include "platform/security/CodeSigner.hpp"
#include "platform/system/ProcessStatus.hpp"
#include "support/ChildProcess.hpp"
#include "support/SecurityTestSupport.hpp"

namespace pellmark {
namespace {

using namespace testing_support;

// The process as an event names it, once it runs `program` (not the test
// program it was forked from).
std::optional<ESProcess> processRunning(pid_t pid, const std::string& program) {
    // Right after the fork the link still names the test program, so it is polled up to 500 times,
    // 10 ms apart (about five seconds), until it names the copied program.
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (readLinkText(link) == program) {
            ESProcess process;
            process.auditToken.pid = pid;
            process.executable.path = program;
            struct stat status {};
            // stat follows the link to the running file, whose status becomes the event's
            // executable stat.
            if (::stat(link.c_str(), &status) != 0) return std::nullopt;
            process.executable.stat = esFileStatOf(status);
            return process;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

class ExecutableIdentitySignatureTests : public ::testing::Test {
protected:
    // The authority's anchor is placed in the anchors folder before the developer certificate is
    // issued from it.
    ExecutableIdentitySignatureTests() : authority(directory.path(), "Test CA") {
        authority.installAnchor(anchors());
        developer = authority.issue("developer");
    }

    std::string anchors() const { return directory / "anchors"; }

    void sign(const std::string& path, const std::string& identifier) const {
        CodeSigner(developer.keyPath, developer.certificatePath).sign(path, identifier);
    }

    TemporaryDirectory directory;
    TestCertificateAuthority authority;
    IssuedCertificate developer;
    FakeDpkgDatabase packages{directory / "dpkg"};
    // The cache's clock; it moves only when a case adds to it.
    ESTimePoint now{};
};

TEST_F(ExecutableIdentitySignatureTests, ChangesBesideAnUnchangedExecutableAreNoticedAfterTheRecheckInterval) {
    const struct {
        const char* name;
        std::optional<std::string> signedAs; // before the change
        std::function<void(const std::string& program)> change;
        std::optional<std::string> expected; // signing identifier after it
    } cases[] = {
        {"signer's anchor removed", "com.example.tool",
         [&](const std::string&) { std::filesystem::remove(anchors() + "/test-ca.pem"); }, std::nullopt},
        {"signature added", std::nullopt, [&](const std::string& program) { sign(program, "com.example.added"); },
         "com.example.added"},
        {"signature replaced", "com.example.tool",
         [&](const std::string& program) { sign(program, "com.example.replaced"); }, "com.example.replaced"},
        {"signature removed", "com.example.tool",
         [](const std::string& program) { std::filesystem::remove(program + ".sig"); }, std::nullopt},
    };
    // Each case copies the program to a new name, so one case's signature or change does not carry
    // into the next.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reinstalled every time because the first case removes the anchor file.
        authority.installAnchor(anchors());
        const std::string program = directory / ("sleep" + std::to_string(n++));
        copyFile("/usr/bin/sleep", program);
        if (c.signedAs) sign(program, *c.signedAs);
        pellmark::testing::ChildProcess child(program, {"600"});
        auto running = processRunning(child.pid(), program);
        ASSERT_TRUE(running);

        auto signing = std::make_shared<RealCodeSigning>(testOptions(anchors(), packages.adminDirectory()));
        // Capacity 16, the fixture's clock, and a one-second recheck interval, which the second
        // fill must reach.
        ExecutableIdentityCache cache(std::make_shared<RealExecutableIdentityProvider>(signing), 16,
                                      [this] { return now; }, std::chrono::seconds(1));
        ESProcess before = *running;
        cache.fill(before);
        EXPECT_EQ(before.signingId, c.signedAs);
        EXPECT_EQ(before.teamId, c.signedAs ? std::optional<std::string>("ABCDE12345") : std::nullopt);

        c.change(program);
        // Advancing by exactly the interval makes the second fill recheck the signature, though
        // the executable's stat is the same as before.
        now += std::chrono::seconds(1);
        ESProcess after = *running;
        cache.fill(after);
        EXPECT_EQ(after.signingId, c.expected);
        EXPECT_EQ(after.teamId, c.expected ? std::optional<std::string>("ABCDE12345") : std::nullopt);
        // The valid flag is expected only when a usable signature remains after the change.
        EXPECT_EQ(after.codesigningFlags, c.expected ? esCodeSigningValid : 0u);
        // The program's bytes never change, only what lies beside them, so the code hash stays the
        // same.
        EXPECT_EQ(after.cdhash, before.cdhash); // the same bytes throughout
    }
}

} // namespace
} // namespace pellmark
