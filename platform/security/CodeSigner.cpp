/*
 * Loads a PEM private key, its certificate and any chain certificates once, then signs binaries.
 * sign hashes the file, and signature wraps the identifier and hash in a SignatureStatement and
 * signs it as CMS signed-data with the statement embedded. The DER bytes are written beside the
 * binary as <binary>.sig through a temporary that is renamed into place, so the .sig keeps either
 * its old content or the whole new one. Every failure is thrown as CodeSignerError naming the path
 * and the system or OpenSSL reason.
 */
#include "platform/security/CodeSigner.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <openssl/pem.h>

#include "platform/system/FileDescriptor.hpp"
#include "platform/security/FileDigest.hpp"
#include "platform/security/SignatureStatement.hpp"

namespace pellmark {

namespace {

// Opens a PEM file for the OpenSSL readers below; an unreadable path throws instead of returning
// an empty Bio.
openssl::Bio openPem(const std::string& path) {
    openssl::Bio bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) throw CodeSignerError("Cannot read " + path + ": " + openssl::takeErrors("no such file"));
    return bio;
}

// ::write may take fewer bytes than asked, so the loop resumes where it stopped until every byte
// is out; EINTR is retried, any other error throws.
void writeAll(int fd, const std::string& bytes, const std::string& path) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw CodeSignerError("Cannot write " + path + ": " + std::strerror(errno));
        written += static_cast<std::size_t>(count);
    }
}

} // namespace

CodeSigner::CodeSigner(const std::string& keyPath, const std::string& certificatePath,
                       const std::vector<std::string>& chainPaths)
    : chain_(sk_X509_new_null()) {
    // The Bio from openPem lives only to the end of this statement, after the key has been read
    // from it.
    key_.reset(PEM_read_bio_PrivateKey(openPem(keyPath).get(), nullptr, nullptr, nullptr));
    if (!key_) throw CodeSignerError("No private key in " + keyPath + ": " + openssl::takeErrors("unreadable"));
    certificate_.reset(PEM_read_bio_X509(openPem(certificatePath).get(), nullptr, nullptr, nullptr));
    if (!certificate_) {
        throw CodeSignerError("No certificate in " + certificatePath + ": " + openssl::takeErrors("unreadable"));
    }
    // A certificate for another key would make every signature fail later, so the mismatch is
    // caught when the signer is built.
    if (X509_check_private_key(certificate_.get(), key_.get()) != 1) {
        openssl::takeErrors({});
        throw CodeSignerError("The key in " + keyPath + " does not belong to the certificate in " + certificatePath);
    }
    // A chain file may hold several PEM certificates back to back; each one is read until none is
    // left, and all of them go into every signature so a verifier can build the path to its
    // anchor.
    for (const std::string& path : chainPaths) {
        const openssl::Bio bio = openPem(path);
        std::size_t found = 0;
        while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            sk_X509_push(chain_.get(), certificate);
            ++found;
        }
        // Reading past the last certificate leaves an end-of-input error queued; it is taken here
        // so it cannot show up in a later message.
        openssl::takeErrors({});
        // A chain path with no certificate at all is an error rather than being ignored.
        if (found == 0) throw CodeSignerError("No certificate in " + path);
    }
}

std::string CodeSigner::signature(const std::string& identifier, const Sha256Digest& binaryHash) const {
    // Checked before signing, so the signer refuses the same identifiers SignatureStatement
    // rejects.
    if (!SignatureStatement::isValidIdentifier(identifier)) {
        throw CodeSignerError("Invalid signing identifier \"" + identifier +
                              "\": use 1 to 255 printable ASCII characters without space, '\"' or '\\'");
    }
    const std::string statement = SignatureStatement{identifier, binaryHash}.text();
    const openssl::Bio content = openssl::memoryReader(statement);
    // CMS_BINARY signs the statement bytes unchanged, with no text line-ending conversion. Without
    // CMS_DETACHED the statement is embedded, and the signer certificate plus chain_ are included.
    const openssl::Cms cms(CMS_sign(certificate_.get(), key_.get(), chain_.get(), content.get(), CMS_BINARY));
    if (!cms) throw CodeSignerError("Signing failed: " + openssl::takeErrors("unknown error"));
    const openssl::Bio output(BIO_new(BIO_s_mem()));
    if (i2d_CMS_bio(output.get(), cms.get()) != 1) {
        throw CodeSignerError("Encoding the signature failed: " + openssl::takeErrors("unknown error"));
    }
    // BIO_get_mem_data points into the memory Bio's own buffer, so the bytes are copied into the
    // returned string before output goes out of scope.
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(output.get(), &bytes);
    return std::string(bytes, static_cast<std::size_t>(size));
}

void CodeSigner::sign(const std::string& binaryPath, const std::string& identifier) const {
    const FileDescriptor binary = FileDescriptor::open(binaryPath, O_RDONLY);
    if (!binary.valid()) throw CodeSignerError("Cannot open " + binaryPath + ": " + std::strerror(errno));
    const auto digest = FileDigest::read(binary.get(), false);
    if (!digest) throw CodeSignerError("Cannot read " + binaryPath + ": " + std::strerror(errno));
    // Signing happens before any file is created, so a bad identifier or a signing error leaves no
    // temporary behind.
    const std::string der = signature(identifier, digest->sha256);

    const std::string target = binaryPath + ".sig";
    // The temporary sits in the target's directory, so rename stays on one file system and
    // replaces the target in one step. mkstemp rewrites XXXXXX in place, which is why temporary is
    // mutable and the messages name the real file.
    std::string temporary = target + ".XXXXXX";
    const FileDescriptor output(::mkstemp(temporary.data()));
    if (!output.valid()) throw CodeSignerError("Cannot create " + temporary + ": " + std::strerror(errno));
    // Any failure after mkstemp unlinks the temporary before rethrowing, so no stray .sig.XXXXXX
    // file stays behind.
    try {
        writeAll(output.get(), der, temporary);
        // mkstemp creates the file with mode 0600, so it is widened to 0644 for readers; fsync
        // puts the bytes on disk before the name points at them.
        if (::fchmod(output.get(), 0644) != 0 || ::fsync(output.get()) != 0) {
            throw CodeSignerError("Cannot write " + temporary + ": " + std::strerror(errno));
        }
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            throw CodeSignerError("Cannot rename " + temporary + " to " + target + ": " + std::strerror(errno));
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

} // namespace pellmark
