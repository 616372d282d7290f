// Real files, keys and certificates for the signature layer's tests: a
// temporary directory, a throwaway certificate authority made with OpenSSL,
// a small dpkg database of our own, and a look at RealCodeSigning's count of
// files it actually read.
#pragma once

#include "support/TemporaryDirectory.hpp"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/security/Digest.hpp"
#include "platform/security/OpenSslHandles.hpp"
#include "platform/security/RealCodeSigning.hpp"

namespace pellmark {

class RealCodeSigningTestAccess {
public:
    static std::uint64_t classifications(const RealCodeSigning& signing) { return signing.classifications_; }
};

namespace testing_support {

using TemporaryDirectory = pellmark::testing::TemporaryDirectory;

void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644);
std::string readFile(const std::string& path);
void copyFile(const std::string& from, const std::string& to, mode_t mode = 0755);
Sha256Digest sha256OfFile(const std::string& path);
std::string md5HexOfFile(const std::string& path);

struct LeafOptions {
    std::vector<std::string> organizationalUnits{"ABCDE12345"};
    bool codeSigning = true;
    bool expired = false;
    // When set, a TLS server certificate for these names ("IP:127.0.0.1",
    // "DNS:localhost", comma-separated) instead of a signing one.
    std::string serverNames;
};

struct IssuedCertificate {
    std::string keyPath;
    std::string certificatePath;
    Sha256Digest certificateHash{}; // SHA-256 of the certificate's DER
};

// A CA with an EC key, self-signed or issued by a parent CA; its leaves'
// files go into the directory given.
class TestCertificateAuthority {
public:
    TestCertificateAuthority(std::string directory, const std::string& name,
                             const TestCertificateAuthority* parent = nullptr);

    IssuedCertificate issue(const std::string& name, const LeafOptions& options = {}) const;
    // Writes the CA certificate as <anchors>/<file>, mode 0644.
    void installAnchor(const std::string& anchorsDirectory, const std::string& file = "test-ca.pem") const;

private:
    std::string directory_;
    openssl::Key key_;
    openssl::Certificate certificate_;
};

// A dpkg administrative directory (status, info/, diversions) whose
// md5sums name real files in a test's temporary directory.
class FakeDpkgDatabase {
public:
    explicit FakeDpkgDatabase(std::string adminDirectory);

    const std::string& adminDirectory() const { return admin_; }
    // Lists the files with their current MD5, as "<package>.md5sums"
    // (`infoName` may carry an architecture, "pkg:amd64"). `listedAs` gives
    // the path to write for a file when it should differ from the real one.
    void addPackage(const std::string& infoName, const std::vector<std::string>& files,
                    const std::vector<std::pair<std::string, std::string>>& listedAs = {});
    void writeMd5sums(const std::string& infoName, const std::string& content);
    void removePackage(const std::string& infoName);
    void addDiversion(const std::string& from, const std::string& to, const std::string& byPackage);

private:
    void touchStatus();

    std::string admin_;
    std::string diversions_;
    int statusWrites_ = 0;
};

// Options for a RealCodeSigning over the given anchors (owned by us) and
// package database that looks for changes on every query. Reading the
// installed package database is slow under the sanitizers: tests that are
// not about packaged programs give a database of their own (or none).
RealCodeSigning::Options testOptions(const std::string& anchorsDirectory, const std::string& dpkgAdminDirectory);

} // namespace testing_support
} // namespace pellmark
