/*
 * Builds a temporary anchors directory holding the certificates of two test authorities and checks
 * how TrustAnchors::load counts loaded anchors and what its problem list reports. Cases cover
 * files writable by group or others, a symlink, a file with no certificate, a foreign owner, and
 * an open or missing directory. Each test gets a fresh fixture, so both .pem files are installed
 * before every test body. The policy pairs the directory with an allowed owner uid; tests pass the
 * current effective uid so they run without root, except the ownership test, which skips without
 * it. The last test checks the policy derived from the environment.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "support/SecurityTestSupport.hpp"
#include "platform/security/TrustAnchors.hpp"

namespace pellmark {
namespace {

using namespace testing_support;

class TrustAnchorsTests : public ::testing::Test {
protected:
    // Members initialize in declaration order, so the temporary directory exists before either
    // authority is built in it.
    TrustAnchorsTests() : first(directory.path(), "First CA"), second(directory.path(), "Second CA") {
        first.installAnchor(anchors(), "first.pem");
        second.installAnchor(anchors(), "second.pem");
    }

    std::string anchors() const { return directory / "anchors"; }
    // The current effective uid is the allowed owner, so files this test creates count as
    // correctly owned.
    TrustAnchorPolicy policy() const { return {anchors(), ::geteuid()}; }

    // A substring search over the problem messages, so a test matches a fragment such as a file
    // name, not a whole message.
    bool mentions(const TrustAnchors& loaded, const std::string& text) const {
        for (const auto& problem : loaded.problems()) {
            if (problem.find(text) != std::string::npos) return true;
        }
        return false;
    }

    TemporaryDirectory directory;
    TestCertificateAuthority first;
    TestCertificateAuthority second;
};

TEST_F(TrustAnchorsTests, LoadsEveryPemFile) {
    // The README is neither loaded nor reported: the count stays 2 and the problem list stays
    // empty.
    writeFile(anchors() + "/README", "not an anchor, not looked at\n");
    const auto loaded = TrustAnchors::load(policy());
    EXPECT_EQ(loaded.count(), 2u);
    EXPECT_TRUE(loaded.problems().empty());
}

TEST_F(TrustAnchorsTests, FilesOthersCouldHaveWrittenAreLeftOut) {
    const std::string firstPath = anchors() + "/first.pem";
    const struct {
        const char* name;
        std::function<void()> prepare;
        const char* problem;
    } cases[] = {
        {"group-writable file", [&] { ::chmod(firstPath.c_str(), 0664); }, "writable by group or others"},
        {"world-writable file", [&] { ::chmod(firstPath.c_str(), 0646); }, "writable by group or others"},
        {"link to a certificate elsewhere",
         [&] {
             // The link points outside the anchors directory; the expected problem only has to
             // name first.pem.
             std::filesystem::rename(firstPath, directory / "elsewhere.pem");
             std::filesystem::create_symlink(directory / "elsewhere.pem", firstPath);
         },
         "first.pem"},
        {"no certificate inside", [&] { writeFile(firstPath, "nothing here\n"); }, "holds no certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reinstalling first.pem before every case keeps one case's damage (mode, link, contents)
        // from carrying into the next.
        std::filesystem::remove(firstPath);
        first.installAnchor(anchors(), "first.pem");
        c.prepare();
        const auto loaded = TrustAnchors::load(policy());
        // Only the damaged file is left out; second.pem still loads, giving 1.
        EXPECT_EQ(loaded.count(), 1u);
        EXPECT_TRUE(mentions(loaded, c.problem));
    }
}

// A directory open to others voids even the untouched files inside it, so nothing loads.
TEST_F(TrustAnchorsTests, DirectoryOthersCouldWriteYieldsNoAnchors) {
    ::chmod(anchors().c_str(), 0777);
    const auto loaded = TrustAnchors::load(policy());
    EXPECT_EQ(loaded.count(), 0u);
    EXPECT_TRUE(mentions(loaded, "writable by group or others"));
}

TEST_F(TrustAnchorsTests, MissingDirectoryYieldsNoAnchors) {
    const auto loaded = TrustAnchors::load({directory / "missing", ::geteuid()});
    EXPECT_EQ(loaded.count(), 0u);
    // A missing directory is reported once, not once per expected file.
    EXPECT_EQ(loaded.problems().size(), 1u);
}

TEST_F(TrustAnchorsTests, AnchorsOfAnotherOwnerAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
    const std::string firstPath = anchors() + "/first.pem";
    // Handing the file to uid 65534 needs root; that file is left out while second.pem still
    // loads.
    ASSERT_EQ(::chown(firstPath.c_str(), 65534, 65534), 0);
    const auto loaded = TrustAnchors::load(policy());
    EXPECT_EQ(loaded.count(), 1u);
    EXPECT_TRUE(mentions(loaded, "owned by uid 65534"));

    // Once the directory itself belongs to another uid, neither file loads.
    ASSERT_EQ(::chown(anchors().c_str(), 65534, 65534), 0);
    EXPECT_EQ(TrustAnchors::load(policy()).count(), 0u);
}

TEST_F(TrustAnchorsTests, ProductionPolicyIsRootOnlyAndDevelopmentFollowsTolvaneRoot) {
    const char* saved = std::getenv("TOLVANE_ROOT");
    // Copied because the pointer getenv returns may not survive the setenv below; the environment
    // is process-wide, so it is restored at the end.
    const std::string restore = saved ? saved : "";
    ::unsetenv("TOLVANE_ROOT");
    // Without the variable the directory is fixed and only uid 0 may own anchors.
    const auto production = TrustAnchorPolicy::fromEnvironment();
    EXPECT_EQ(production.directory, "/etc/tolvane/trust-anchors");
    EXPECT_EQ(production.allowedOwner, 0u);

    ::setenv("TOLVANE_ROOT", directory.path().c_str(), 1);
    const auto development = TrustAnchorPolicy::fromEnvironment();
    // With the variable set, the same relative path sits below the given root and the current user
    // may own the files.
    EXPECT_EQ(development.directory, directory / "etc/tolvane/trust-anchors");
    EXPECT_EQ(development.allowedOwner, ::geteuid());
    if (saved) {
        ::setenv("TOLVANE_ROOT", restore.c_str(), 1);
    } else {
        ::unsetenv("TOLVANE_ROOT");
    }
}

} // namespace
} // namespace pellmark
