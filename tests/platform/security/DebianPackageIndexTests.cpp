/*
 * Tests DebianPackageIndex, loaded from a dpkg admin directory, which maps an installed file's
 * path and MD5 digest to the package that owns it. A path with no matching checksum has no owner.
 * Architecture suffixes are dropped, listed directories are resolved through symlinks, diversions
 * move where a package's file lives, malformed md5sums lines are skipped, and a missing database
 * gives an empty index. The refresh tests then drive RealCodeSigning with an injected clock to
 * show when database changes are picked up.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/SecurityTestSupport.hpp"
#include "platform/security/DebianPackageIndex.hpp"
#include "platform/security/RealCodeSigning.hpp"

namespace pellmark {
namespace {

using namespace testing_support;

// Dereferences without a check, so md5HexOfFile must return 32 valid hex digits.
Md5Digest md5Of(const std::string& path) {
    return *digestFromHex<16>(md5HexOfFile(path));
}

class DebianPackageIndexTests : public ::testing::Test {
protected:
    // The fake database lives under directory/dpkg; tool is a small executable shell script the
    // tests register and modify.
    DebianPackageIndexTests() : database(directory / "dpkg") {
        std::filesystem::create_directories(directory / "usr/bin");
        tool = directory / "usr/bin/tool";
        writeFile(tool, "#!/bin/sh\necho tool\n", 0755);
    }

    TemporaryDirectory directory;
    FakeDpkgDatabase database;
    std::string tool;
};

TEST_F(DebianPackageIndexTests, OwnerIsThePackageListingThePathWithTheSameChecksum) {
    database.addPackage("toolbox:amd64", {tool});
    const auto index = DebianPackageIndex::load(database.adminDirectory());
    EXPECT_TRUE(index.lists(tool));
    // The ":amd64" architecture qualifier is dropped from the returned name.
    EXPECT_EQ(index.packageOwning(tool, md5Of(tool)), "toolbox"); // architecture dropped
    // A listed path with a digest that does not match the file's gives no owner, even though
    // lists() is true.
    EXPECT_EQ(index.packageOwning(tool, Md5Digest{}), std::nullopt);
    EXPECT_FALSE(index.lists(directory / "usr/bin/other"));
}

TEST_F(DebianPackageIndexTests, ListedDirectoriesAreResolvedLikeMergedUsr) {
    // <dir>/bin -> usr/bin, and the package lists <dir>/bin/tool.
    std::filesystem::create_directory_symlink("usr/bin", directory / "bin");
    // The package lists the path through the bin symlink; the index resolves that directory, so
    // the entry matches usr/bin/tool.
    database.addPackage("toolbox", {tool}, {{tool, directory / "bin/tool"}});
    const auto index = DebianPackageIndex::load(database.adminDirectory());
    EXPECT_EQ(index.packageOwning(tool, md5Of(tool)), "toolbox");
}

TEST_F(DebianPackageIndexTests, SeveralPackagesListingOnePathAreToldApartByChecksum) {
    const std::string md5 = md5HexOfFile(tool);
    // md5sums lines are 32 hex digits, two spaces, then the path without its leading slash, which
    // substr(1) removes.
    database.writeMd5sums("aaa-stale", std::string(32, '0') + "  " + tool.substr(1) + "\n");
    database.writeMd5sums("zzz-current", md5 + "  " + tool.substr(1) + "\n");
    database.writeMd5sums("mmm-current", md5 + "  " + tool.substr(1) + "\n");
    const auto index = DebianPackageIndex::load(database.adminDirectory());
    // aaa-stale is left out by its checksum; of the two matches, mmm-current sorts before
    // zzz-current and wins.
    EXPECT_EQ(index.packageOwning(tool, md5Of(tool)), "mmm-current"); // first by name among matches
}

TEST_F(DebianPackageIndexTests, DivertedFilesAreFoundWhereTheyLive) {
    const std::string diverted = directory / "usr/bin/tool.distrib";
    writeFile(diverted, "the packaged tool\n", 0755);
    // "shim" diverted the path: "toolbox" files at it live at tool.distrib;
    // "shim"'s own file stays at the path.
    database.addDiversion(tool, diverted, "shim");
    database.addPackage("toolbox", {diverted}, {{diverted, tool}});
    database.addPackage("shim", {tool});
    const auto index = DebianPackageIndex::load(database.adminDirectory());
    EXPECT_EQ(index.packageOwning(diverted, md5Of(diverted)), "toolbox");
    EXPECT_EQ(index.packageOwning(tool, md5Of(tool)), "shim");
}

TEST_F(DebianPackageIndexTests, LocalDiversionMovesEveryPackagesFile) {
    const std::string diverted = directory / "usr/bin/tool.orig";
    copyFile(tool, diverted);
    // The ":" package marks a local diversion, which applies to every package, so nobody lists the
    // original path any more.
    database.addDiversion(tool, diverted, ":");
    database.addPackage("toolbox", {diverted}, {{diverted, tool}});
    const auto index = DebianPackageIndex::load(database.adminDirectory());
    EXPECT_EQ(index.packageOwning(diverted, md5Of(diverted)), "toolbox");
    EXPECT_FALSE(index.lists(tool));
}

TEST_F(DebianPackageIndexTests, MalformedLinesAreSkippedAndTheRestKept) {
    const std::string md5 = md5HexOfFile(tool);
    // In order: a line with no hash, a 31-digit hash, 32 non-hex characters, a good hash with an
    // empty path, the one good line, and a final hash with no path or newline. Only the good line
    // counts, giving fileCount 1.
    database.writeMd5sums("toolbox", "garbage\n" + md5.substr(0, 31) + "   short/hash\n" + std::string(32, 'g') +
                                         "  bad/hex\n" + md5 + "  \n" + md5 + "  " + tool.substr(1) + "\n" + md5);
    const auto index = DebianPackageIndex::load(database.adminDirectory());
    EXPECT_EQ(index.fileCount(), 1u);
    EXPECT_EQ(index.packageOwning(tool, md5Of(tool)), "toolbox");
}

TEST_F(DebianPackageIndexTests, MissingDatabaseIsEmpty) {
    // A missing directory yields an empty index instead of an error.
    const auto index = DebianPackageIndex::load(directory / "nowhere");
    EXPECT_EQ(index.fileCount(), 0u);
    EXPECT_FALSE(index.lists(tool));
}

TEST(DebianPackageIndexSystemTests, InstalledDatabaseKnowsCoreutils) {
    // Depends on the host's own dpkg database, with coreutils installed from a package.
    const auto index = DebianPackageIndex::load("/var/lib/dpkg");
    EXPECT_GT(index.packageCount(), 10u);
    EXPECT_EQ(index.packageOwning("/usr/bin/ls", md5Of("/usr/bin/ls")), "coreutils");
}

// The layer over a package database that changes under it.
class PackageDatabaseRefreshTests : public DebianPackageIndexTests {
protected:
    // A 10-second refresh interval with a clock that reads the fixture's now, so tests move time
    // forward by hand.
    RealCodeSigning::Options options() {
        auto options = testOptions(directory / "anchors", database.adminDirectory());
        options.refreshInterval = std::chrono::seconds(10);
        options.clock = [this] { return now; };
        return options;
    }

    // Returns nullopt when the lookup fails or the code has no signing information.
    std::optional<std::string> identifierOf(RealCodeSigning& signing, const std::string& path) {
        const auto result = signing.codeAtPath(path);
        if (!result || !result->signing) return std::nullopt;
        return result->signing->identifier;
    }

    // Starts at the steady clock's epoch; only the steps the tests add matter.
    std::chrono::steady_clock::time_point now{};
};

TEST_F(PackageDatabaseRefreshTests, ChangesAreSeenOnceTheIntervalHasPassed) {
    RealCodeSigning signing(options());
    EXPECT_EQ(identifierOf(signing, tool), std::nullopt);

    database.addPackage("toolbox", {tool});
    // The index was loaded at construction; within the interval the new package stays unseen.
    EXPECT_EQ(identifierOf(signing, tool), std::nullopt); // not looked at yet
    // Exactly 10 seconds later the interval counts as passed and the database is read again.
    now += std::chrono::seconds(10);
    EXPECT_EQ(identifierOf(signing, tool), "org.debian.toolbox.tool");

    database.removePackage("toolbox");
    now += std::chrono::seconds(10);
    EXPECT_EQ(identifierOf(signing, tool), std::nullopt);
}

TEST_F(PackageDatabaseRefreshTests, ModifiedPackageFileIsNoLongerAPlatformBinary) {
    database.addPackage("toolbox", {tool});
    RealCodeSigning signing(options());
    EXPECT_EQ(identifierOf(signing, tool), "org.debian.toolbox.tool");
    // New content no longer matches the recorded digest, so the file is reported as not signed
    // rather than as platform code.
    writeFile(tool, "#!/bin/sh\necho changed\n", 0755);
    const auto result = signing.codeAtPath(tool);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status(), CodeSignatureStatus::notSigned);
}

} // namespace
} // namespace pellmark
