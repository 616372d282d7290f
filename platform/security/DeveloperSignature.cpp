/*
 * Checks a .sig file's bytes in a fixed order. First come DER decoding and a signed-data type with
 * exactly one signer and embedded content. Then come verification against the anchors, a
 * code-signing leaf, and a bounded, well-formed statement whose hash matches the binary. The first
 * check that fails sets the SignatureFailure and detail. Only when every check passes is a
 * DeveloperSignature filled in from the statement and the leaf.
 */
#include "platform/security/DeveloperSignature.hpp"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "platform/security/OpenSslHandles.hpp"
#include "platform/security/SignatureStatement.hpp"

namespace pellmark {

namespace {

// Upper bound, in bytes, on the statement handed to the parser.
constexpr std::size_t maximumStatementSize = 4096;

DeveloperSignatureCheck failed(SignatureFailure failure, std::string detail) {
    return {std::nullopt, failure, std::move(detail)};
}

// A second search that starts after the first OU finds any further one, and then there is no team.
// The value is converted to UTF-8 because ASN.1 strings may use other encodings.
std::optional<std::string> soleOrganizationalUnit(X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int first = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1);
    if (first < 0 || X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, first) >= 0) {
        return std::nullopt;
    }
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, first));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) return std::nullopt;
    std::string value(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return value;
}

} // namespace

DeveloperSignatureCheck verifyDeveloperSignature(const std::string& der, const Sha256Digest& binaryHash,
                                                 X509_STORE* anchors) {
    openssl::takeErrors({});
    const openssl::Bio input = openssl::memoryReader(der);
    const openssl::Cms cms(d2i_CMS_bio(input.get(), nullptr));
    if (!cms) return failed(SignatureFailure::malformedSignature, openssl::takeErrors("not a DER CMS structure"));
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        return failed(SignatureFailure::malformedSignature, "not a signed-data structure");
    }
    // One signer, so there is one leaf to take the team from.
    if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1) {
        return failed(SignatureFailure::malformedSignature, "the signature must have exactly one signer");
    }
    // A detached signature has no embedded content, so there would be no statement to read.
    if (CMS_get0_content(cms.get()) == nullptr || *CMS_get0_content(cms.get()) == nullptr) {
        return failed(SignatureFailure::malformedSignature, "the signature carries no statement");
    }

    const openssl::Bio content(BIO_new(BIO_s_mem()));
    // No extra certificates are passed, so the chain is built from those carried in the structure
    // up to an anchor. On success the verified statement is written to content. CMS_BINARY matches
    // the signer and keeps the bytes untranslated.
    if (CMS_verify(cms.get(), nullptr, anchors, nullptr, content.get(), CMS_BINARY) != 1) {
        return failed(SignatureFailure::untrustedSigner, openssl::takeErrors("verification failed"));
    }

    const openssl::BorrowedCertificates signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) != 1) {
        return failed(SignatureFailure::malformedSignature, "the signer's certificate is missing");
    }
    X509* leaf = sk_X509_value(signers.get(), 0);
    // X509_get_extended_key_usage also computes the extension cache; a leaf
    // without the extension reports every usage, so ask for it explicitly.
    if ((X509_get_extension_flags(leaf) & EXFLAG_XKUSAGE) == 0 ||
        (X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN) == 0) {
        return failed(SignatureFailure::notCodeSigningCertificate,
                      "the leaf certificate lacks the code-signing extended key usage");
    }

    char* statementBytes = nullptr;
    const long statementSize = BIO_get_mem_data(content.get(), &statementBytes);
    // A negative size is refused the same way as an oversized one.
    if (statementSize < 0 || static_cast<std::size_t>(statementSize) > maximumStatementSize) {
        return failed(SignatureFailure::malformedSignature, "the signed statement is too large");
    }
    const auto statement =
        SignatureStatement::parse(std::string_view(statementBytes, static_cast<std::size_t>(statementSize)));
    if (!statement) return failed(SignatureFailure::malformedSignature, "the signed statement is malformed");
    // The detail shows which file's hash the signature was made for.
    if (statement->binaryHash != binaryHash) {
        return failed(SignatureFailure::contentMismatch,
                      "the signature is for a file with SHA-256 " + hexText(statement->binaryHash));
    }

    DeveloperSignature signature;
    signature.identifier = statement->identifier;
    signature.teamIdentifier = soleOrganizationalUnit(leaf);
    unsigned int length = 0;
    // The certificate hash is the SHA-256 of the leaf's DER encoding.
    X509_digest(leaf, EVP_sha256(), signature.certificateHash.data(), &length);
    return {std::move(signature), SignatureFailure::malformedSignature, {}};
}

} // namespace pellmark
