// Verification of a developer signature: a DER CMS signed-data structure
// (the `<binary>.sig` file) whose content is a SignatureStatement, signed by
// one certificate that chains to a trust anchor and is meant for code
// signing. The identifier comes from the verified statement; the team
// identifier and the certificate hash come from the verified leaf.
#pragma once

#include <optional>
#include <string>

#include <openssl/x509.h>

#include "platform/security/Digest.hpp"
#include "platform/security/StaticCode.hpp"

namespace pellmark {

struct DeveloperSignature {
    std::string identifier;
    // The leaf's subject OU when it has exactly one; none otherwise, since
    // two would leave the team ambiguous.
    std::optional<std::string> teamIdentifier;
    Sha256Digest certificateHash{};
};

struct DeveloperSignatureCheck {
    std::optional<DeveloperSignature> signature; // set when it verified
    SignatureFailure failure = SignatureFailure::malformedSignature;
    std::string detail;
};

// `der` is the content of the .sig file; `binaryHash` the SHA-256 of the
// file it sits beside. Never throws.
DeveloperSignatureCheck verifyDeveloperSignature(const std::string& der, const Sha256Digest& binaryHash,
                                                 X509_STORE* anchors);

} // namespace pellmark
