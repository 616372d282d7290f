/*
 * Exercises RealCodeSigning against real files and processes. The fixture creates a temporary
 * directory holding a test certificate authority with its anchor installed, a developer
 * certificate issued by that authority, and a fake dpkg database, and builds a RealCodeSigning
 * instance from those paths. Tests copy /usr/bin/ls, sign it with CodeSigner, which leaves a
 * ".sig" file beside the program, and then check what codeAtPath or codeForProcess reports. The
 * checks cover platform binaries, unsigned copies, verified developer signatures, each kind of
 * signature failure, path errors, and a cache that must notice changed files or anchors and evict
 * its least recently used answer.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support/SecurityTestSupport.hpp"
#include "platform/security/CodeSigner.hpp"
#include "platform/security/RealCodeSigning.hpp"

// The test process's environment, handed to posix_spawn so the child inherits it.
extern char** environ;

namespace pellmark {
namespace {

using namespace testing_support;

// A running child process, stopped and reaped when the test ends.
class ChildProcess {
public:
    // posix_spawn does no PATH search, so program must be a full path. It also serves as argv[0],
    // and "600" is the only argument. If the spawn fails, pid_ is set to -1, which the tests
    // reject with ASSERT_GT before using the child.
    explicit ChildProcess(const std::string& program) {
        const char* argv[] = {program.c_str(), "600", nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            pid_ = -1;
        }
    }
    // The destructor sends SIGKILL and then calls waitpid, so the child neither outlives the test
    // nor lingers unreaped. It does nothing when the spawn failed.
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class RealCodeSigningTests : public ::testing::Test {
protected:
    // Members are built in declaration order, so directory exists before authority uses its path.
    // The body runs after every member, including signing, is constructed. Only then does it
    // install the CA into the anchors directory and issue the developer certificate.
    RealCodeSigningTests() : authority(directory.path(), "Test CA") {
        authority.installAnchor(anchors());
        developer = authority.issue("developer");
    }

    // Both the fixture's signing instance and systemOptions read trust anchors from this
    // directory.
    std::string anchors() const { return directory / "anchors"; }

    // A copy of a packaged program, so it is nobody's package file.
    std::string copyOfLs(const std::string& name = "tool") const {
        // Without an argument every call returns the same path, directory/tool. Tests that need
        // several files at once therefore pass distinct names.
        const std::string path = directory / name;
        copyFile("/usr/bin/ls", path);
        return path;
    }

    std::string signedCopy(const std::string& identifier = "com.example.tool") const {
        const std::string path = copyOfLs();
        // The signature is made with the developer certificate and carries the given identifier.
        CodeSigner(developer.keyPath, developer.certificatePath).sign(path, identifier);
        return path;
    }

    // Same anchors, but the host's real dpkg database replaces the fake one, so files owned by
    // installed packages, such as ls and sleep, count as packaged.
    RealCodeSigning::Options systemOptions() const { return testOptions(anchors(), "/var/lib/dpkg"); }

    TemporaryDirectory directory;
    TestCertificateAuthority authority;
    IssuedCertificate developer;
    // This member must be declared before signing, because signing's initializer reads
    // packages.adminDirectory().
    FakeDpkgDatabase packages{directory / "dpkg"};
    RealCodeSigning signing{testOptions(anchors(), packages.adminDirectory())};
};

TEST_F(RealCodeSigningTests, PackagedProgramIsAPlatformBinaryUnderEitherName) {
    RealCodeSigning system(systemOptions());
    // /bin is /usr/bin on a merged-/usr system; the package lists bin/ls.
    for (const std::string path : {"/usr/bin/ls", "/bin/ls"}) {
        // Both spellings must succeed and must report the canonical path /usr/bin/ls.
        const auto result = system.codeAtPath(path);
        ASSERT_TRUE(result) << result.errorDescription();
        const StaticCode& code = result.code();
        EXPECT_EQ(code.path, "/usr/bin/ls");
        EXPECT_EQ(code.status(), CodeSignatureStatus::valid);
        EXPECT_TRUE(code.isPlatformBinary());
        ASSERT_TRUE(code.signing);
        EXPECT_EQ(code.signing->kind, CodeSignatureKind::platform);
        EXPECT_EQ(code.signing->identifier, "org.debian.coreutils.ls");
        EXPECT_EQ(code.signing->teamIdentifier, std::nullopt);
        EXPECT_EQ(code.signing->certificateHash, std::nullopt);
        EXPECT_EQ(code.signing->flags, 0u);
        EXPECT_TRUE(code.executable);
        EXPECT_EQ(code.binaryHash, sha256OfFile("/usr/bin/ls"));
        // A platform binary has no signature blob, so its cdhash is expected to match the leading
        // bytes of the file's SHA-256. std::equal compares only as many bytes as cdhash holds.
        const CdHash cdhash = code.cdhash();
        EXPECT_TRUE(std::equal(cdhash.begin(), cdhash.end(), code.binaryHash.begin()));
    }
}

TEST_F(RealCodeSigningTests, CopiedOrNonProgramFilesAreUnsigned) {
    const std::string text = directory / "notes.txt";
    writeFile(text, "not a program\n", 0644);
    // A plain copy of ls has no .sig file and is not in the fake database, so it is notSigned
    // rather than platform. The 0644 text file is still an answer rather than an error, only with
    // executable false.
    for (const std::string& path : {copyOfLs(), text}) {
        const auto result = signing.codeAtPath(path);
        ASSERT_TRUE(result) << result.errorDescription();
        EXPECT_EQ(result->status(), CodeSignatureStatus::notSigned) << path;
        EXPECT_EQ(result->signing, std::nullopt);
        EXPECT_EQ(result->failure, std::nullopt);
        EXPECT_EQ(result->binaryHash, sha256OfFile(path));
        EXPECT_EQ(result->executable, path != text);
    }
}

TEST_F(RealCodeSigningTests, DeveloperSignedProgramCarriesWhatTheVerifiedSignatureSays) {
    const std::string path = signedCopy("com.example.tool");
    const auto result = signing.codeAtPath(path);
    ASSERT_TRUE(result) << result.errorDescription();
    const StaticCode& code = result.code();
    EXPECT_EQ(code.status(), CodeSignatureStatus::valid) << code.failureDetail;
    ASSERT_TRUE(code.signing);
    EXPECT_EQ(code.signing->kind, CodeSignatureKind::developer);
    EXPECT_EQ(code.signing->identifier, "com.example.tool");
    // The team is expected to come from the developer leaf certificate as the authority issues it
    // by default, not from the identifier.
    EXPECT_EQ(code.signing->teamIdentifier, "ABCDE12345");
    EXPECT_EQ(code.signing->certificateHash, developer.certificateHash);
    EXPECT_EQ(code.signing->flags, 0u);
    EXPECT_FALSE(code.isPlatformBinary());
    EXPECT_EQ(code.path, path);
    EXPECT_EQ(code.binaryHash, sha256OfFile(path));
}

TEST_F(RealCodeSigningTests, LinkedPathAnswersForTheFileItNames) {
    const std::string target = signedCopy();
    const std::string link = directory / "link";
    std::filesystem::create_symlink(target, link);
    const auto result = signing.codeAtPath(link);
    ASSERT_TRUE(result);
    // The answer names the symlink's target, not the link itself.
    EXPECT_EQ(result->path, target);
    EXPECT_EQ(result->status(), CodeSignatureStatus::valid);
}

TEST_F(RealCodeSigningTests, TeamComesOnlyFromTheVerifiedLeaf) {
    // Text before a colon in the identifier is the signer's own choice, not a team.
    struct Case {
        std::vector<std::string> units;
        std::optional<std::string> team;
    } cases[] = {
        {{"ABCDE12345"}, "ABCDE12345"},
        {{}, std::nullopt},
        {{"ABCDE12345", "ZZZZZ99999"}, std::nullopt}, // ambiguous
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case issues a leaf under a new name (leaf0, leaf1, leaf2), so the certificates stay
        // distinct.
        const auto leaf = authority.issue("leaf" + std::to_string(n++), {.organizationalUnits = c.units});
        const std::string path = copyOfLs();
        CodeSigner(leaf.keyPath, leaf.certificatePath).sign(path, "K7PWD4NR2X:com.example.tool");
        const auto result = signing.codeAtPath(path);
        ASSERT_TRUE(result && result->signing) << result->failureDetail;
        EXPECT_EQ(result->signing->identifier, "K7PWD4NR2X:com.example.tool");
        EXPECT_EQ(result->signing->teamIdentifier, c.team);
        EXPECT_EQ(result->signing->certificateHash, leaf.certificateHash);
    }
}

TEST_F(RealCodeSigningTests, SignaturesThatDoNotHoldMakeTheCodeInvalid) {
    TemporaryDirectory otherDirectory;
    // The stranger CA lives in its own directory and its root is never put into the anchors, so
    // its leaf chains to nothing this instance trusts.
    const TestCertificateAuthority stranger(otherDirectory.path(), "Stranger CA");
    const auto strangerLeaf = stranger.issue("stranger");
    const auto mailLeaf = authority.issue("mail", {.codeSigning = false});
    const auto expiredLeaf = authority.issue("expired", {.expired = true});

    struct Case {
        const char* name;
        std::function<void(const std::string& path)> prepare;
        SignatureFailure failure;
    } cases[] = {
        {"tampered after signing",
         [](const std::string& path) { std::ofstream(path, std::ios::app) << 'x'; },
         SignatureFailure::contentMismatch},
        {"signature of another file",
         [&](const std::string& path) {
             // Signing a different file and copying its signature over path's gives a well-formed,
             // trusted signature whose hash does not match path's bytes. This must report
             // contentMismatch, the same as tampering.
             const std::string other = directory / "other";
             writeFile(other, "other bytes");
             CodeSigner(developer.keyPath, developer.certificatePath).sign(other, "com.example.other");
             std::filesystem::copy_file(other + ".sig", path + ".sig",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         SignatureFailure::contentMismatch},
        {"signer not under the anchors",
         [&](const std::string& path) {
             // Re-signing replaces the developer signature with one from the stranger's leaf.
             CodeSigner(strangerLeaf.keyPath, strangerLeaf.certificatePath).sign(path, "com.example.tool");
         },
         SignatureFailure::untrustedSigner},
        {"expired signer",
         [&](const std::string& path) {
             CodeSigner(expiredLeaf.keyPath, expiredLeaf.certificatePath).sign(path, "com.example.tool");
         },
         SignatureFailure::untrustedSigner},
        {"certificate not for code signing",
         [&](const std::string& path) {
             CodeSigner(mailLeaf.keyPath, mailLeaf.certificatePath).sign(path, "com.example.tool");
         },
         SignatureFailure::notCodeSigningCertificate},
        {"garbage signature", [](const std::string& path) { writeFile(path + ".sig", "not DER at all"); },
         SignatureFailure::malformedSignature},
        {"signature is a directory",
         [](const std::string& path) {
             // The existing .sig file must be removed before a directory can take its name.
             std::filesystem::remove(path + ".sig");
             std::filesystem::create_directory(path + ".sig");
         },
         SignatureFailure::unreadableSignature},
        {"signature far too large",
         [](const std::string& path) { writeFile(path + ".sig", std::string(1 << 20, '\0')); },
         SignatureFailure::unreadableSignature},
    };
    // Each case starts from a freshly signed copy. The remove_all at the end clears the .sig
    // whether it ended as a file or as a directory, so the next case's signing is not blocked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = signedCopy();
        c.prepare(path);
        const auto result = signing.codeAtPath(path);
        ASSERT_TRUE(result) << result.errorDescription();
        EXPECT_EQ(result->status(), CodeSignatureStatus::invalid);
        // A failed signature exposes no signing details, only the failure kind and a non-empty
        // failureDetail.
        EXPECT_EQ(result->signing, std::nullopt);
        EXPECT_EQ(result->failure, c.failure) << result->failureDetail;
        EXPECT_FALSE(result->failureDetail.empty());
        std::filesystem::remove_all(path + ".sig");
    }
}

TEST_F(RealCodeSigningTests, ThingsThatAreNotProgramFilesAreErrors) {
    // A directory, a FIFO and a character device all exist but are not regular files, so each is a
    // notExecutable error. A missing file, or a path under a missing directory, is notFound. Every
    // error description must quote the queried path.
    const std::string fifo = directory / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::string path;
        StaticCodeError error;
    } cases[] = {
        {directory.path(), StaticCodeError::notExecutable},
        {fifo, StaticCodeError::notExecutable}, // and opening it does not wait for a writer
        {"/dev/null", StaticCodeError::notExecutable},
        {directory / "missing", StaticCodeError::notFound},
        {directory / "missing/deeper", StaticCodeError::notFound},
    };
    for (const Case& c : cases) {
        const auto result = signing.codeAtPath(c.path);
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error(), c.error) << c.path;
        EXPECT_NE(result.errorDescription().find(c.path), std::string::npos) << result.errorDescription();
    }
}

TEST_F(RealCodeSigningTests, RunningProcessesAreReadThroughProc) {
    const std::string signedSleep = directory / "sleep";
    copyFile("/usr/bin/sleep", signedSleep);
    CodeSigner(developer.keyPath, developer.certificatePath).sign(signedSleep, "com.example.sleep");

    // Two live children: the host's packaged sleep and a developer-signed copy of it.
    const ChildProcess packaged("/usr/bin/sleep");
    const ChildProcess developerSigned(signedSleep);
    ASSERT_GT(packaged.pid(), 0);
    ASSERT_GT(developerSigned.pid(), 0);

    // Host options are used so the packaged child's /usr/bin/sleep is recognised through the real
    // dpkg database.
    RealCodeSigning system(systemOptions());
    const auto platform = system.codeForProcess(packaged.pid());
    ASSERT_TRUE(platform) << platform.errorDescription();
    EXPECT_EQ(platform->path, "/usr/bin/sleep");
    ASSERT_TRUE(platform->signing);
    EXPECT_EQ(platform->signing->identifier, "org.debian.coreutils.sleep");

    const auto developerCode = system.codeForProcess(developerSigned.pid());
    ASSERT_TRUE(developerCode) << developerCode.errorDescription();
    ASSERT_TRUE(developerCode->signing) << developerCode->failureDetail;
    EXPECT_EQ(developerCode->signing->identifier, "com.example.sleep");
    EXPECT_EQ(developerCode->signing->teamIdentifier, "ABCDE12345");

    // The file as it ran: replacing the path does not change the answer for
    // the process, and a program whose file is gone has no signature left.
    std::filesystem::remove(signedSleep);
    // Removing before writing gives the path a new file rather than rewriting the one the child is
    // executing. The old file stays reachable through the running process.
    writeFile(signedSleep, "replaced", 0755);
    const auto afterReplace = system.codeForProcess(developerSigned.pid());
    ASSERT_TRUE(afterReplace);
    EXPECT_EQ(afterReplace->binaryHash, developerCode->binaryHash);
    EXPECT_EQ(afterReplace->status(), CodeSignatureStatus::notSigned);

    // Pid 0 and negative pids name no process, so both are notFound.
    EXPECT_EQ(system.codeForProcess(0).error(), StaticCodeError::notFound);
    EXPECT_EQ(system.codeForProcess(-5).error(), StaticCodeError::notFound);
}

TEST_F(RealCodeSigningTests, OwnProcessIsReadable) {
    const auto self = signing.codeForProcess(::getpid());
    ASSERT_TRUE(self) << self.errorDescription();
    // /proc/self/exe names the running test binary, so its hash must match the one reported for
    // getpid().
    EXPECT_EQ(self->binaryHash, sha256OfFile("/proc/self/exe"));
}

TEST_F(RealCodeSigningTests, RepeatedQueriesAreAnsweredFromTheCache) {
    const std::string path = signedCopy();
    const auto first = signing.codeAtPath(path);
    // A snapshot of the classification count, read through the test access class, taken after the
    // first query. Three repeats that leave it unchanged show they were answered without
    // classifying the file again.
    const auto reads = RealCodeSigningTestAccess::classifications(signing);
    for (int i = 0; i < 3; ++i) {
        const auto again = signing.codeAtPath(path);
        ASSERT_TRUE(again);
        EXPECT_EQ(again.code(), first.code());
    }
    EXPECT_EQ(RealCodeSigningTestAccess::classifications(signing), reads);
}

TEST_F(RealCodeSigningTests, CacheForgetsWhatChanged) {
    // Each step changes one input the cache must notice: a new .sig beside the file, removal and
    // reinstall of the anchor, then a content change.
    const std::string path = copyOfLs();
    const auto count = [&] { return RealCodeSigningTestAccess::classifications(signing); };
    EXPECT_EQ(signing.codeAtPath(path)->status(), CodeSignatureStatus::notSigned);

    // A signature appears beside the file.
    CodeSigner(developer.keyPath, developer.certificatePath).sign(path, "com.example.tool");
    EXPECT_EQ(signing.codeAtPath(path)->status(), CodeSignatureStatus::valid);

    // The anchors change: the signer is no longer trusted.
    std::filesystem::remove(anchors() + "/test-ca.pem");
    EXPECT_EQ(signing.codeAtPath(path)->failure, SignatureFailure::untrustedSigner);
    authority.installAnchor(anchors());
    EXPECT_EQ(signing.codeAtPath(path)->status(), CodeSignatureStatus::valid);

    // Same size, other bytes, modification time put back: the change time
    // still tells the states apart.
    struct stat before {};
    ::stat(path.c_str(), &before);
    std::string bytes = readFile(path);
    // Flipping the lowest bit of the last byte keeps the size and changes the content. Opening
    // with in|out writes over the file in place without truncating it.
    bytes[bytes.size() - 1] ^= 0x01;
    {
        std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << bytes;
    }
    // The access and modification times are put back to their earlier values. The kernel still
    // updates st_ctime on any change and utimensat cannot set it back, so change time is the only
    // stat field left to differ.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const auto beforeRewrite = count();
    EXPECT_EQ(signing.codeAtPath(path)->failure, SignatureFailure::contentMismatch);
    // Exactly one new classification: the changed file forced a single reread, and that reread
    // found the mismatch.
    EXPECT_EQ(count(), beforeRewrite + 1);
}

TEST_F(RealCodeSigningTests, OldestAnswersLeaveAFullCache) {
    auto options = testOptions(anchors(), packages.adminDirectory());
    options.cacheCapacity = 2;
    RealCodeSigning small(options);
    const std::string a = copyOfLs("a"), b = copyOfLs("b"), c = copyOfLs("c");
    // With capacity 2, the order a, b, a, c leaves a and c cached and evicts b when c arrives.
    // Querying a again is a hit and adds nothing, while b is a miss and adds one.
    for (const auto& path : {a, b, a, c}) ASSERT_TRUE(small.codeAtPath(path));
    const auto reads = RealCodeSigningTestAccess::classifications(small);
    ASSERT_TRUE(small.codeAtPath(a)); // used recently, kept
    EXPECT_EQ(RealCodeSigningTestAccess::classifications(small), reads);
    ASSERT_TRUE(small.codeAtPath(b)); // the least recently used, dropped
    EXPECT_EQ(RealCodeSigningTestAccess::classifications(small), reads + 1);
}

TEST_F(RealCodeSigningTests, ConcurrentQueriesAgree) {
    const std::string signedPath = signedCopy();
    const std::string plain = copyOfLs("plain");
    const std::string packaged = copyOfLs("packaged");
    // plain and packaged hold the same bytes. Only this database entry makes packaged a platform
    // binary while plain stays notSigned.
    packages.addPackage("toolbox", {packaged});
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Eight threads make 50 rounds each over three kinds of file. Every wrong answer increments
    // one atomic, which is checked once after all the joins.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const auto s = signing.codeAtPath(signedPath);
                const auto p = signing.codeAtPath(plain);
                const auto l = signing.codeAtPath(packaged);
                if (!s || s->status() != CodeSignatureStatus::valid) ++wrong;
                if (!p || p->status() != CodeSignatureStatus::notSigned) ++wrong;
                if (!l || !l->isPlatformBinary()) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace pellmark
