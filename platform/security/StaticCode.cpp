/*
 * Turns a StaticCode's optional fields into a status and a platform-binary check, and gives each
 * signature failure a sentence for logs.
 */
#include "platform/security/StaticCode.hpp"

namespace pellmark {

const char* describe(SignatureFailure failure) {
    switch (failure) {
    case SignatureFailure::unreadableSignature: return "The code signature cannot be read";
    case SignatureFailure::malformedSignature: return "The code signature is malformed";
    case SignatureFailure::untrustedSigner: return "The code signature does not verify under the trust anchors";
    case SignatureFailure::notCodeSigningCertificate: return "The signing certificate is not for code signing";
    case SignatureFailure::contentMismatch: return "The file does not match its code signature";
    }
    // Reached only for a value outside the listed enumerators, since every case returns.
    return "The code signature is invalid";
}

CodeSignatureStatus StaticCode::status() const {
    // signing is tested first, so a StaticCode with both signing and failure set counts as valid.
    if (signing) return CodeSignatureStatus::valid;
    if (failure) return CodeSignatureStatus::invalid;
    return CodeSignatureStatus::notSigned;
}

bool StaticCode::isPlatformBinary() const {
    return signing && signing->kind == CodeSignatureKind::platform;
}

} // namespace pellmark
