/*
 * Builds the real files the signing tests read: file and digest helpers, a certificate authority
 * issuing P-256 leaves with OpenSSL, a fake dpkg admin directory, and RealCodeSigning options that
 * point at them. A TestCertificateAuthority makes and signs its own certificate in the
 * constructor; issue writes a leaf's key and PEM into the CA's directory and returns their paths
 * and the DER hash; installAnchor writes the CA certificate where anchors are read.
 * FakeDpkgDatabase rewrites status after each change, so its content differs after every write.
 */
#include "support/SecurityTestSupport.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace pellmark::testing_support {

namespace {

openssl::Key newKey() {
    return openssl::Key(EVP_EC_gen("P-256"));
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are both given so the "hash" and "keyid" values can be computed from
    // their keys.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) throw std::runtime_error("bad extension");
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext adds its own copy, so the local extension is freed here.
    X509_EXTENSION_free(extension);
}

openssl::Certificate makeCertificate(EVP_PKEY* subjectKey, const std::vector<std::pair<std::string, std::string>>& names,
                                     X509* issuer, bool expired) {
    openssl::Certificate certificate(X509_new());
    // The version field counts from zero: 2 means X.509 v3.
    X509_set_version(certificate.get(), 2);
    // One counter for every certificate made in the process, so serials differ within a run.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    for (const auto& [field, value] : names) {
        X509_NAME_add_entry_by_txt(subject, field.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
    }
    // Without an issuer the certificate is self-issued: issuer name equals subject name.
    X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : subject);
    if (expired) {
        // Expired: valid from two days ago until one day ago. Otherwise from an hour ago for 30
        // days, so it is valid at once.
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -2 * 86400);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), -86400);
    } else {
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 30L * 86400);
    }
    X509_set_pubkey(certificate.get(), subjectKey);
    return certificate;
}

void writePem(const std::string& path, X509* certificate) {
    const openssl::Bio bio(BIO_new_file(path.c_str(), "w"));
    PEM_write_bio_X509(bio.get(), certificate);
}

} // namespace

void writeFile(const std::string& path, const std::string& bytes, mode_t mode) {
    // Truncates any old content; the chmod after writing sets the mode regardless of the umask.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << input.rdbuf();
    return bytes.str();
}

void copyFile(const std::string& from, const std::string& to, mode_t mode) {
    writeFile(to, readFile(from), mode);
}

Sha256Digest sha256OfFile(const std::string& path) {
    const std::string bytes = readFile(path);
    return sha256Of({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string md5HexOfFile(const std::string& path) {
    const std::string bytes = readFile(path);
    Md5Digest digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    return hexText(digest);
}

TestCertificateAuthority::TestCertificateAuthority(std::string directory, const std::string& name,
                                                   const TestCertificateAuthority* parent)
    : directory_(std::move(directory)), key_(newKey()) {
    // No parent means a self-signed root.
    X509* issuer = parent ? parent->certificate_.get() : nullptr;
    certificate_ = makeCertificate(key_.get(), {{"O", "Tolvane Tests"}, {"CN", name}}, issuer, false);
    // For a root the certificate is its own extension issuer.
    X509* extensionIssuer = issuer ? issuer : certificate_.get();
    addExtension(certificate_.get(), extensionIssuer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate_.get(), extensionIssuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(certificate_.get(), extensionIssuer, NID_subject_key_identifier, "hash");
    // Signed with the parent's key when there is one, otherwise with its own.
    X509_sign(certificate_.get(), parent ? parent->key_.get() : key_.get(), EVP_sha256());
}

IssuedCertificate TestCertificateAuthority::issue(const std::string& name, const LeafOptions& options) const {
    const openssl::Key key = newKey();
    std::vector<std::pair<std::string, std::string>> names{{"O", "Tolvane Tests"}};
    // Subject order is O, then each OU, then CN.
    for (const std::string& unit : options.organizationalUnits) names.emplace_back("OU", unit);
    names.emplace_back("CN", name);
    const openssl::Certificate leaf =
        makeCertificate(key.get(), names, certificate_.get(), options.expired);
    addExtension(leaf.get(), certificate_.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(leaf.get(), certificate_.get(), NID_key_usage, "critical,digitalSignature");
    // With server names the leaf is a TLS server certificate carrying them as subjectAltName;
    // otherwise it gets codeSigning or emailProtection key usage.
    if (!options.serverNames.empty()) {
        addExtension(leaf.get(), certificate_.get(), NID_ext_key_usage, "serverAuth");
        addExtension(leaf.get(), certificate_.get(), NID_subject_alt_name, options.serverNames.c_str());
    } else {
        addExtension(leaf.get(), certificate_.get(), NID_ext_key_usage,
                     options.codeSigning ? "critical,codeSigning" : "critical,emailProtection");
    }
    // keyid is taken from the subject key identifier the CA added to itself.
    addExtension(leaf.get(), certificate_.get(), NID_authority_key_identifier, "keyid");
    // The leaf is signed with the CA's key, not its own.
    X509_sign(leaf.get(), key_.get(), EVP_sha256());

    IssuedCertificate issued;
    // Files are named after the leaf, so issuing the same name twice overwrites them.
    issued.keyPath = directory_ + "/" + name + ".key";
    issued.certificatePath = directory_ + "/" + name + ".pem";
    {
        const openssl::Bio bio(BIO_new_file(issued.keyPath.c_str(), "w"));
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    }
    writePem(issued.certificatePath, leaf.get());
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the buffer, freed below with OPENSSL_free.
    const int length = i2d_X509(leaf.get(), &der);
    issued.certificateHash = sha256Of({der, static_cast<std::size_t>(length)});
    OPENSSL_free(der);
    return issued;
}

void TestCertificateAuthority::installAnchor(const std::string& anchorsDirectory, const std::string& file) const {
    std::filesystem::create_directories(anchorsDirectory);
    ::chmod(anchorsDirectory.c_str(), 0755);
    const std::string path = anchorsDirectory + "/" + file;
    writePem(path, certificate_.get());
    ::chmod(path.c_str(), 0644);
}

FakeDpkgDatabase::FakeDpkgDatabase(std::string adminDirectory) : admin_(std::move(adminDirectory)) {
    std::filesystem::create_directories(admin_ + "/info");
    touchStatus();
}

void FakeDpkgDatabase::addPackage(const std::string& infoName, const std::vector<std::string>& files,
                                  const std::vector<std::pair<std::string, std::string>>& listedAs) {
    std::string content;
    for (const std::string& file : files) {
        std::string listed = file;
        for (const auto& [real, name] : listedAs) {
            // When a file appears more than once in listedAs, the last entry wins.
            if (real == file) listed = name;
        }
        // An md5sums line is the hex digest, two spaces and the path without its first character;
        // "/tmp/x/bin" is listed as "tmp/x/bin", so files are expected to be absolute.
        content += md5HexOfFile(file) + "  " + listed.substr(1) + "\n";
    }
    writeMd5sums(infoName, content);
}

void FakeDpkgDatabase::writeMd5sums(const std::string& infoName, const std::string& content) {
    // As dpkg does: a new file renamed into place.
    const std::string target = admin_ + "/info/" + infoName + ".md5sums";
    writeFile(target + ".new", content);
    // The rename replaces any old md5sums in one step.
    std::filesystem::rename(target + ".new", target);
    touchStatus();
}

void FakeDpkgDatabase::removePackage(const std::string& infoName) {
    std::filesystem::remove(admin_ + "/info/" + infoName + ".md5sums");
    touchStatus();
}

void FakeDpkgDatabase::addDiversion(const std::string& from, const std::string& to, const std::string& byPackage) {
    // Diversions accumulate in memory, three lines each, and the whole file is rewritten every
    // time.
    diversions_ += from + "\n" + to + "\n" + byPackage + "\n";
    writeFile(admin_ + "/diversions", diversions_);
    touchStatus();
}

void FakeDpkgDatabase::touchStatus() {
    // The counter makes each write differ: "written 1", "written 2", and so on.
    writeFile(admin_ + "/status", "written " + std::to_string(++statusWrites_) + "\n");
}

RealCodeSigning::Options testOptions(const std::string& anchorsDirectory, const std::string& dpkgAdminDirectory) {
    RealCodeSigning::Options options;
    options.dpkgAdminDirectory = dpkgAdminDirectory;
    options.trustAnchors.directory = anchorsDirectory;
    // Tests own their anchors; production requires root.
    options.trustAnchors.allowedOwner = ::geteuid();
    // A zero interval makes the options recheck for changes on every query.
    options.refreshInterval = std::chrono::steady_clock::duration::zero();
    return options;
}

} // namespace pellmark::testing_support
