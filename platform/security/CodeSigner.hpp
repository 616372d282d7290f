// Makes developer signatures: `<binary>.sig` holding a CMS signed-data
// structure (DER) over a SignatureStatement that names the identifier and
// the binary's SHA-256, signed with one private key and carrying its
// certificate (and any intermediates) for the verifier's chain.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/security/Digest.hpp"
#include "platform/security/OpenSslHandles.hpp"

namespace pellmark {

class CodeSignerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CodeSigner {
public:
    // PEM files. Throws CodeSignerError when one cannot be read or the key
    // does not belong to the certificate.
    CodeSigner(const std::string& keyPath, const std::string& certificatePath,
               const std::vector<std::string>& chainPaths = {});

    // The DER signature of a statement binding identifier and hash.
    // Throws CodeSignerError for an identifier a verifier would refuse.
    std::string signature(const std::string& identifier, const Sha256Digest& binaryHash) const;

    // Writes <binaryPath>.sig in one step (a temporary file renamed into
    // place), so a reader never sees half a signature. Throws CodeSignerError.
    void sign(const std::string& binaryPath, const std::string& identifier) const;

private:
    openssl::Key key_;
    openssl::Certificate certificate_;
    openssl::Certificates chain_;
};

} // namespace pellmark
