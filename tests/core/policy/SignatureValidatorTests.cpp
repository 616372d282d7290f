/*
 * Tests SignatureValidator on copies of /usr/bin/ls that are really signed with certificates from
 * a test certificate authority, and also through a fake signing layer for signature shapes a real
 * file cannot take. The fixture creates the authority in a temporary directory, installs its
 * anchor and issues one developer certificate. It then builds a RealCodeSigning, which trusts
 * those anchors and a fake dpkg database, and a RealBundleOpener, and hands both to the validator.
 * The fields depend on one another, so their declaration order is their construction order. Each
 * test compares validate with the expected result and with classifySignerType, and checks lines
 * logged under "security" where they matter.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "foundation/coding/JsonCoding.hpp"
#include "core/policy/SignatureValidator.hpp"
#include "platform/bundle/RealBundleOpener.hpp"
#include "platform/log/LogCapture.hpp"
#include "platform/security/CodeSigner.hpp"
#include "platform/security/FakeCodeSigning.hpp"
#include "support/SecurityTestSupport.hpp"

namespace pellmark {

void PrintTo(const SignatureValidationResult& result, std::ostream* out) { *out << json::write(json::encode(result)); }

namespace {

using namespace testing_support;

// Keeps the first count bytes of a digest. cdHash expectations take 20 of the 32 SHA-256 bytes of
// the file, and certificate hashes keep all 32. count must not exceed the digest's size.
Bytes bytesOf(const Sha256Digest& digest, std::size_t count = 32) {
    return Bytes(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(count));
}

// Builds a minimal XML property list with one string entry per pair, in the given order. Keys and
// values go in unescaped, so they must not contain XML markup.
std::string infoPlist(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (const auto& [key, value] : entries) text += "<key>" + key + "</key><string>" + value + "</string>";
    return text + "</dict></plist>\n";
}

class SignatureValidatorTests : public ::testing::Test {
protected:
    // authority needs directory.path() here, so directory must be declared before it. developer is
    // issued again for each test.
    SignatureValidatorTests() : authority(directory.path(), "Test CA") {
        authority.installAnchor(anchors());
        developer = authority.issue("developer");
    }

    // The folder the authority installs its anchor into, and the one given to signing's options as
    // trusted anchors.
    std::string anchors() const { return directory / "anchors"; }

    // A copy of a packaged program: nobody's package file, so unsigned.
    std::string copyOfLs(const std::string& path) const {
        // Creates parent folders so nested targets such as a bundle's Contents/MacOS/ can be
        // written.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        copyFile("/usr/bin/ls", path);
        return path;
    }

    std::string signedCopy(const std::string& path, const std::string& identifier = "com.example.tool",
                           const IssuedCertificate* certificate = nullptr) const {
        copyOfLs(path);
        // A null certificate means the fixture's developer leaf.
        const IssuedCertificate& signer = certificate ? *certificate : developer;
        // Signs the file in place with the leaf's key and certificate, and records identifier as
        // its signing id.
        CodeSigner(signer.keyPath, signer.certificatePath).sign(path, identifier);
        return path;
    }

    // <name>.app with its executable under Contents/MacOS/ and, when given,
    // an information property list.
    std::string bundle(const std::string& name, const std::string& executableName,
                       const std::optional<std::string>& plist = std::nullopt) const {
        const std::string path = directory / name;
        // Every bundle executable is signed as "com.example.bundled". This lets tests tell the
        // executable's signing id apart from the bundleId read from Info.plist.
        signedCopy(path + "/Contents/MacOS/" + executableName, "com.example.bundled");
        if (plist) writeFile(path + "/Contents/Info.plist", *plist);
        return path;
    }

    // The expected result for a file signed with developer. Its team is the developer leaf's unit.
    // cdHash is the first 20 bytes of the SHA-256 of the signed file, so this must be called after
    // signing.
    SignatureInfo developerInfo(const std::string& path, const std::string& identifier) const {
        return {.signingId = identifier,
                .teamId = "ABCDE12345",
                .bundleId = std::nullopt,
                .cdHash = bytesOf(sha256OfFile(path), 20),
                .certificateHash = bytesOf(developer.certificateHash),
                .signerType = SignerType::developerID};
    }

    TemporaryDirectory directory;
    TestCertificateAuthority authority;
    IssuedCertificate developer;
    // The admin directory of this fake database, not /var/lib/dpkg, decides which files count as
    // packaged in the fixture's tests.
    FakeDpkgDatabase packages{directory / "dpkg"};
    RealCodeSigning signing{testOptions(anchors(), packages.adminDirectory())};
    RealBundleOpener bundles;
    // Constructed from signing and bundles, so it must be declared after both.
    SignatureValidator validator{signing, bundles};
};

TEST_F(SignatureValidatorTests, PackagedProgramIsAPlatformBinary) {
    // Uses the host's real dpkg database, so the packaged /usr/bin/ls is reported as a platform
    // binary: a signing id derived from its package, and no team or certificate.
    RealCodeSigning system(testOptions(anchors(), "/var/lib/dpkg"));
    const SignatureValidator onThisSystem(system, bundles);
    const SignatureInfo expected{.signingId = "org.debian.coreutils.ls",
                                 .teamId = std::nullopt,
                                 .bundleId = std::nullopt,
                                 .cdHash = bytesOf(sha256OfFile("/usr/bin/ls"), 20),
                                 .certificateHash = std::nullopt,
                                 .signerType = SignerType::appleSystem};
    EXPECT_EQ(onThisSystem.validate("/usr/bin/ls"), SignatureValidationResult::valid(expected));
    EXPECT_EQ(onThisSystem.classifySignerType("/usr/bin/ls"), SignerType::appleSystem);
}

TEST_F(SignatureValidatorTests, ProgramSignedByATrustedDeveloperCarriesItsTeam) {
    const std::string path = signedCopy(directory / "tool");
    // A trusted developer signature yields signing id, team, cdHash and the full certificate hash.
    EXPECT_EQ(validator.validate(path), SignatureValidationResult::valid(developerInfo(path, "com.example.tool")));
    EXPECT_EQ(validator.classifySignerType(path), SignerType::developerID);
}

TEST_F(SignatureValidatorTests, CopiedProgramsAndOtherFilesAreUnsigned) {
    const std::string text = directory / "notes.txt";
    // Mode 0600: a text file with no execute bit, which still counts as unsigned rather than
    // notExecutable.
    writeFile(text, "not a program\n", 0600);
    for (const std::string& path : {copyOfLs(directory / "copy"), text}) {
        // A fresh capture for each path keeps each path's single log line separate.
        log::LogCapture capture;
        EXPECT_EQ(validator.validate(path), SignatureValidationResult::unsigned_()) << path;
        EXPECT_EQ(capture.messages("security"), std::vector<std::string>{"Binary is unsigned: " + path});
        // Neither a platform binary nor verified developer code.
        EXPECT_EQ(validator.classifySignerType(path), SignerType::adHoc);
    }
}

TEST_F(SignatureValidatorTests, TamperedSignedProgramFailsValidation) {
    const std::string path = signedCopy(directory / "tool");
    // Appending bytes after signing changes the content the signature covers, so validation fails
    // instead of reporting unsigned.
    writeFile(path, readFile(path) + "appended", 0755);
    log::LogCapture capture;
    EXPECT_EQ(validator.validate(path), SignatureValidationResult::invalid(SignatureValidationError::validationFailed));
    const auto messages = capture.messages("security");
    ASSERT_EQ(messages.size(), 1u);
    // Only the prefix is checked. The reason after the colon comes from the signing layer.
    EXPECT_TRUE(messages[0].starts_with("Signature validation failed for " + path + ": ")) << messages[0];
    // Only the anchor checks count here, and they fail.
    EXPECT_EQ(validator.classifySignerType(path), SignerType::adHoc);
}

// None of these paths has code to judge, so classifySignerType gives nullopt rather than adHoc.
// Folder, missing path and fifo each map to their own error.
TEST_F(SignatureValidatorTests, PathsWithNoProgramToLookAt) {
    std::filesystem::create_directories(directory / "folder");
    const std::string fifo = directory / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        SignatureValidationError error;
    };
    const Case cases[] = {
        {directory / "folder", SignatureValidationError::notExecutable},
        {directory / "missing", SignatureValidationError::fileNotFound},
        // Not a regular file: the signature layer has no code for it.
        {fifo, SignatureValidationError::codeCreationFailed},
    };
    // One capture spans all three cases, so the count below shows that the folder and the missing
    // path log nothing.
    log::LogCapture capture;
    for (const Case& c : cases) {
        EXPECT_EQ(validator.validate(c.path), SignatureValidationResult::invalid(c.error)) << c.path;
        EXPECT_EQ(validator.classifySignerType(c.path), std::nullopt) << c.path;
    }
    // Only the code that could not be made is worth a line.
    const auto messages = capture.messages("security");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("Failed to create StaticCode for " + fifo + ": ")) << messages[0];
}

// The team comes only from the verified leaf's single organizational unit. A team-shaped prefix on
// the identifier is neither used as the team nor stripped from signingId.
TEST_F(SignatureValidatorTests, TeamIsTheVerifiedLeafsUnitNeverTheIdentifiersPrefix) {
    const IssuedCertificate noUnit = authority.issue("no-unit", {.organizationalUnits = {}});
    const IssuedCertificate twoUnits = authority.issue("two-units", {.organizationalUnits = {"ABCDE12345", "FGHIJ67890"}});
    struct Case {
        const char* name;
        std::string identifier;
        const IssuedCertificate* certificate;
        std::optional<std::string> team;
    };
    const Case cases[] = {
        {"prefix shaped like a team, leaf without unit", "ZYXWV98765:com.example.tool", &noUnit, std::nullopt},
        {"prefix differs from the leaf's unit", "ZYXWV98765:com.example.tool", &developer, "ABCDE12345"},
        {"leaf with two units", "com.example.tool", &twoUnits, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case signs a fresh copy at the same path, replacing the previous one.
        const std::string path = signedCopy(directory / "tool", c.identifier, c.certificate);
        const SignatureValidationResult result = validator.validate(path);
        ASSERT_NE(result.info(), nullptr) << c.name;
        EXPECT_EQ(result.info()->teamId, c.team) << c.name;
        EXPECT_EQ(result.info()->signingId, c.identifier) << c.name;
        // A missing team does not lower the signer type below developerID.
        EXPECT_EQ(result.info()->signerType, SignerType::developerID) << c.name;
        EXPECT_EQ(result.info()->certificateHash, bytesOf(c.certificate->certificateHash)) << c.name;
    }
}

// A unit becomes the team only if it has exactly ten characters, each a letter or digit. Non-ASCII
// letters and digits count, and length is counted in characters: the third case is 12 bytes but 10
// characters.
TEST_F(SignatureValidatorTests, OnlyTenLettersOrDigitsMakeATeam) {
    struct Case {
        std::string unit;
        bool accepted;
    };
    const Case cases[] = {
        {"ABCDE12345", true},
        {"abcde12345", true},
        {"\xC3\x84" "BCDE1234\xD9\xA5", true}, // a letter with umlaut, an Arabic-Indic digit
        {"ABCDE1234", false},
        {"ABCDE123456", false},
        {"ABCD-12345", false},
        {"ABCD 12345", false},
    };
    for (const Case& c : cases) {
        // A new leaf for each case, carrying only that unit.
        const IssuedCertificate leaf = authority.issue("leaf", {.organizationalUnits = {c.unit}});
        const SignatureValidationResult result = validator.validate(signedCopy(directory / "tool", "com.example.tool", &leaf));
        ASSERT_NE(result.info(), nullptr) << c.unit;
        EXPECT_EQ(result.info()->teamId, c.accepted ? std::optional(c.unit) : std::nullopt) << c.unit;
    }
}

// A .app path is validated through Contents/MacOS/<name>. The name is CFBundleExecutable from
// Info.plist if present, else the folder name with its ".app" removed. bundleId is
// CFBundleIdentifier when the list has one. The test expects Twice.app.app to find an executable
// named Twice.
TEST_F(SignatureValidatorTests, BundlesAreJudgedByTheirExecutable) {
    struct Case {
        const char* name;
        std::string bundlePath;
        std::optional<std::string> bundleId;
    };
    const Case cases[] = {
        {"named executable and identifier",
         bundle("Named.app", "runner",
                infoPlist({{"CFBundleExecutable", "runner"}, {"CFBundleIdentifier", "com.example.named"}})),
         "com.example.named"},
        {"no information list", bundle("Plain.app", "Plain"), std::nullopt},
        {"list without an executable name",
         bundle("Listed.app", "Listed", infoPlist({{"CFBundleIdentifier", "com.example.listed"}})),
         "com.example.listed"},
        // Only a lower-case ".app" is removed from the name.
        {"capital extension", bundle("Caps.APP", "Caps.APP"), std::nullopt},
        {"extension twice", bundle("Twice.app.app", "Twice"), std::nullopt},
    };
    for (const Case& c : cases) {
        const SignatureValidationResult result = validator.validate(c.bundlePath);
        ASSERT_NE(result.info(), nullptr) << c.name << ": " << ::testing::PrintToString(result);
        EXPECT_EQ(result.info()->signingId, "com.example.bundled") << c.name;
        EXPECT_EQ(result.info()->bundleId, c.bundleId) << c.name;
        // The team comes from the executable's developer signature in every case.
        EXPECT_EQ(result.info()->teamId, "ABCDE12345") << c.name;
    }
}

// A bundle with an empty MacOS folder has no program (fileNotFound). A bundle whose executable is
// unsigned reports unsigned_.
TEST_F(SignatureValidatorTests, BundlesThatDoNotHoldTheirProgram) {
    const std::string missing = directory / "Missing.app";
    std::filesystem::create_directories(missing + "/Contents/MacOS");
    const std::string unsignedBundle = directory / "Unsigned.app";
    copyOfLs(unsignedBundle + "/Contents/MacOS/Unsigned");
    struct Case {
        std::string path;
        SignatureValidationResult result;
    };
    const Case cases[] = {
        {missing, SignatureValidationResult::invalid(SignatureValidationError::fileNotFound)},
        {unsignedBundle, SignatureValidationResult::unsigned_()},
        // With a trailing "/" the path is just a folder.
        {bundle("Slash.app", "Slash") + "/", SignatureValidationResult::invalid(SignatureValidationError::notExecutable)},
    };
    for (const Case& c : cases) EXPECT_EQ(validator.validate(c.path), c.result) << c.path;
}

// Shapes that no Linux signature takes, as another signing layer may report
// them for a real file.
TEST(SignatureValidatorShapesTests, AdHocFlagOrNoIdentityIsNoValidSignature) {
    // Uses no fixture. FakeCodeSigning answers from the table filled by setCode, but the files
    // must still exist on disk.
    TemporaryDirectory directory;
    FakeCodeSigning signing;
    RealBundleOpener bundles;
    const SignatureValidator validator(signing, bundles);

    const std::string adHocPath = directory / "adhoc";
    StaticCode adHoc = FakeCodeSigning::developerCode(adHocPath, "com.example.adhoc", "ABCDE12345");
    // The ad hoc flag alone gives adHocSigned, even though the identifier and team are present.
    adHoc.signing->flags = adHocSignatureFlag;
    const std::string anonymousPath = directory / "anonymous";
    // An empty identifier combined with the team reset below gives unsigned_.
    StaticCode anonymous = FakeCodeSigning::developerCode(anonymousPath, "", "ABCDE12345");
    anonymous.signing->teamIdentifier.reset();
    for (const auto& [path, code] : {std::pair{adHocPath, adHoc}, std::pair{anonymousPath, anonymous}}) {
        // Writing the file lets validate get past the file checks that fail for a missing path in
        // PathsWithNoProgramToLookAt.
        writeFile(path, "program", 0755);
        signing.setCode(path, code);
    }

    EXPECT_EQ(validator.validate(adHocPath), SignatureValidationResult::adHocSigned());
    EXPECT_EQ(validator.validate(anonymousPath), SignatureValidationResult::unsigned_());
}

} // namespace
} // namespace pellmark
