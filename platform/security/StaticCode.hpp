// What the signature layer knows about one executable file: its identity
// facts (where it is, which state of which file, its SHA-256) and how it is
// signed. Linux has three classes: a platform binary (a file of an installed
// Debian package that still matches the package database), a developer
// signature (a verified `<binary>.sig` under the trust anchors), and
// unsigned. A signature that is present but does not verify makes the code
// invalid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/security/Digest.hpp"
#include "platform/security/FileIdentity.hpp"

namespace pellmark {

enum class CodeSignatureKind {
    platform,   // an unmodified file of an installed Debian package
    developer,  // a developer signature that verifies under the trust anchors
};

enum class CodeSignatureStatus { valid, notSigned, invalid };

// Why a signature that is present does not make the code valid.
enum class SignatureFailure {
    unreadableSignature,       // the .sig file cannot be read, or is not a regular file of sane size
    malformedSignature,        // not a signed-data structure with one signer and a well-formed statement
    untrustedSigner,           // the signature or its chain does not verify under the trust anchors
    notCodeSigningCertificate, // the signer's certificate is not for code signing
    contentMismatch,           // the signature names other bytes than the file holds
};

const char* describe(SignatureFailure failure);

// Code signatures on Linux carry no flags of their own. The ad-hoc bit is
// named so callers can test for it as they would elsewhere; it is never set.
inline constexpr std::uint32_t adHocSignatureFlag = 0x0002;

// How valid code is signed. Every field here comes from something verified:
// the package database for platform binaries, the signature and the leaf
// certificate that verified it for developer signatures. Nothing here is
// ever taken from text the file or its signer could choose unchecked.
struct SigningInformation {
    CodeSignatureKind kind = CodeSignatureKind::platform;
    // Platform: "org.debian." + package + "." + file name. Developer: the
    // identifier named inside the verified signature.
    std::string identifier;
    // The verified leaf certificate's subject OU; never for platform binaries.
    std::optional<std::string> teamIdentifier;
    // SHA-256 of the verified leaf certificate (DER); never for platform binaries.
    std::optional<Sha256Digest> certificateHash;
    std::uint32_t flags = 0;

    bool operator==(const SigningInformation&) const = default;
};

struct StaticCode {
    // The file's path as the kernel names the opened file: links resolved.
    std::string path;
    FileIdentity file;
    // Some execute permission bit is set. Informational: nothing here refuses
    // a file for lacking one.
    bool executable = false;
    // SHA-256 of the file's bytes.
    Sha256Digest binaryHash{};
    // Set exactly when the code is validly signed.
    std::optional<SigningInformation> signing;
    // Set exactly when a signature is present but does not make the code valid.
    std::optional<SignatureFailure> failure;
    // What OpenSSL or the parser said, for logs.
    std::string failureDetail;

    CodeSignatureStatus status() const;
    CdHash cdhash() const { return cdHashOf(binaryHash); }
    bool isPlatformBinary() const;

    bool operator==(const StaticCode&) const = default;
};

} // namespace pellmark
