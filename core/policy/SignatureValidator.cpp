/*
 * Decides how a program on disk is signed. validate maps a path to its executable, checks that it
 * exists, and gets static code from the signing layer, first for the path and then for the
 * executable. It then turns the code's status, signer class and signing details into one result,
 * logging each failure. The signer class comes from a ladder of code requirements. A team
 * identifier is accepted only from the leaf certificate's unit, and only when it is ten letters or
 * digits.
 */
#include "core/policy/SignatureValidator.hpp"

#include <sys/stat.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string_view>

#include "foundation/text/GraphemeClusters.hpp"
#include "foundation/text/Utf8.hpp"
#include "platform/log/Logger.hpp"
#include "platform/security/CodeRequirement.hpp"
#include "platform/security/CodeRequirementError.hpp"

namespace pellmark {

namespace {

const log::Logger& securityLog() { return log::logger("security"); }

// This tests for a trailing ".app" with only A to Z folded to lower case. "Foo.APP" passes, while
// "app", being shorter than the suffix, does not.
bool isBundlePath(std::string_view path) {
    constexpr std::string_view suffix = ".app";
    if (path.size() < suffix.size()) return false;
    const std::string_view tail = path.substr(path.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = tail[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != suffix[i]) return false;
    }
    return true;
}

// Every occurrence is removed, and the search resumes where the last one was erased. For example,
// "x.app.app" finds ".app" at 1, leaving "x.app", then finds it at 1 again, leaving "x".
std::string withoutEvery(std::string text, std::string_view piece) {
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
        text.erase(at, piece.size());
    }
    return text;
}

// A requirement that does not compile is not met: it can never grant.
bool meets(const StaticCode& code, std::string_view requirement) {
    try {
        return CodeRequirement::compile(requirement).isSatisfiedBy(code);
    } catch (const CodeRequirementError&) {
        return false;
    }
}

// Requirements are tried from strictest to loosest. Passing "anchor apple" gives appleSystem.
// Failing the generic anchor gives adHoc, which includes unsigned code. The store requirement then
// separates appStore from developerID.
SignerType signerTypeOf(const StaticCode& code) {
    if (meets(code, "anchor apple")) return SignerType::appleSystem;
    if (!meets(code, "anchor apple generic")) return SignerType::adHoc;
    // The store's leaf marker has no Linux counterpart; the requirement does
    // not compile there, so nothing is of the store class.
    if (meets(code, "anchor apple generic and certificate leaf[field.1.2.840.113635.100.6.1.9] exists")) {
        return SignerType::appStore;
    }
    return SignerType::developerID;
}

// Only the cluster's first code point is judged. U8_NEXT gives a negative value for an ill-formed
// sequence, and that value is rejected. Any alphabetic code point or any numeric type counts.
bool isLetterOrNumber(std::string_view character) {
    UChar32 first = 0;
    std::int32_t offset = 0;
    U8_NEXT(character.data(), offset, static_cast<std::int32_t>(character.size()), first);
    return first >= 0 &&
           (u_hasBinaryProperty(first, UCHAR_ALPHABETIC) || u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}

// A team identifier is ten letters or digits (in the Unicode sense, either
// case). It is only ever taken from the leaf certificate that verified the
// signature: a signing identifier is the signer's own text, and its prefix
// before a ":" proves nothing.
std::optional<std::string> acceptedTeamIdentifier(const std::optional<std::string>& leafUnit) {
    if (!leafUnit) return std::nullopt;
    // The length and character checks run on the sanitised text, and that sanitised text is what
    // gets returned. The count is of grapheme clusters, so a letter with a combining mark counts
    // as one of the ten.
    const std::string text = sanitizeUtf8(*leafUnit);
    const std::vector<std::string_view> characters = graphemeClusters(text);
    if (characters.size() != 10) return std::nullopt;
    for (const std::string_view character : characters) {
        if (!isLetterOrNumber(character)) return std::nullopt;
    }
    return text;
}

// Copies a fixed-size digest into Bytes. It is used for the cdhash and the certificate hash.
template <std::size_t N>
Bytes bytesOf(const std::array<std::uint8_t, N>& digest) {
    return Bytes(digest.begin(), digest.end());
}

} // namespace

std::string SignatureValidator::executablePath(const std::string& path) const {
    if (!isBundlePath(path)) return path;
    std::optional<std::string> name;
    // The name comes from the bundle when it opens and names an executable. Otherwise it is the
    // last path component stripped of every ".app", so "/Apps/Foo.app" gives
    // "/Apps/Foo.app/Contents/MacOS/Foo".
    if (const std::optional<Bundle> bundle = bundles_.open(path)) name = bundle->stringValue("CFBundleExecutable");
    if (!name) {
        const auto slash = path.rfind('/');
        // A path with no slash is used whole as the name.
        name = withoutEvery(slash == std::string::npos ? path : path.substr(slash + 1), ".app");
    }
    return path + "/Contents/MacOS/" + *name;
}

SignatureValidationResult SignatureValidator::validate(const std::string& path) const {
    const std::string executable = executablePath(path);
    struct stat status {};
    // The check is made on the executable, so a bundle whose executable is missing is reported as
    // fileNotFound.
    if (::stat(executable.c_str(), &status) != 0) {
        return SignatureValidationResult::invalid(SignatureValidationError::fileNotFound);
    }
    // Only a path that does not end in ".app" can fail here, and for such a path the executable is
    // the path itself. A bundle whose executable is a directory goes on to code creation.
    if (S_ISDIR(status.st_mode) && !isBundlePath(path)) {
        return SignatureValidationResult::invalid(SignatureValidationError::notExecutable);
    }

    // A bundle folder is not code on Linux, so for a bundle the second look,
    // at its executable, is the one that finds it.
    StaticCodeResult code = signing_.codeAtPath(path);
    if (!code) {
        code = signing_.codeAtPath(executable);
        if (!code) {
            // The description logged is the one from the second attempt, at the executable.
            securityLog().error("Failed to create StaticCode for {}: {}", path, code.errorDescription());
            return SignatureValidationResult::invalid(SignatureValidationError::codeCreationFailed);
        }
    }

    switch (code->status()) {
    case CodeSignatureStatus::notSigned:
        securityLog().info("Binary is unsigned: {}", path);
        return SignatureValidationResult::unsigned_();
    case CodeSignatureStatus::invalid: {
        // A failure with no recorded reason is described as a malformed signature. The detail goes
        // only into the log; the result carries just validationFailed.
        std::string reason = describe(code->failure.value_or(SignatureFailure::malformedSignature));
        if (!code->failureDetail.empty()) reason += ": " + code->failureDetail;
        securityLog().error("Signature validation failed for {}: {}", path, reason);
        return SignatureValidationResult::invalid(SignatureValidationError::validationFailed);
    }
    case CodeSignatureStatus::valid:
        break;
    }

    // The signer class is computed from the same code object whose status was just found valid.
    const SignerType signerType = signerTypeOf(code.code());
    const std::optional<SigningInformation>& signing = code->signing;
    if (!signing) {
        securityLog().error("Failed to extract signing info from validated signature: {}", path);
        return SignatureValidationResult::invalid(SignatureValidationError::infoExtractionFailed);
    }
    // The ad hoc flag takes precedence over everything gathered below, so flagged code returns
    // adHocSigned even when it has an identifier.
    if ((signing->flags & adHocSignatureFlag) != 0) return SignatureValidationResult::adHocSigned();

    SignatureInfo info;
    // An empty identifier is left absent rather than stored as empty text.
    if (!signing->identifier.empty()) info.signingId = signing->identifier;
    // The bundle is opened at the given path, not at the executable.
    if (const std::optional<Bundle> bundle = bundles_.open(path)) info.bundleId = bundle->bundleIdentifier();
    info.cdHash = bytesOf(code->cdhash());
    info.teamId = acceptedTeamIdentifier(signing->teamIdentifier);
    // Without a signing identifier or an accepted team there is nothing to name the signer by, so
    // verified code returns unsigned here.
    if (!info.signingId && !info.teamId) return SignatureValidationResult::unsigned_();
    if (signing->certificateHash) info.certificateHash = bytesOf(*signing->certificateHash);
    // signerTypeOf yields only four classes, so this test is true exactly when the class is adHoc
    // and no team was accepted. A platform, store or developer signer stays valid without a team.
    if (!info.teamId && signerType != SignerType::appleSystem && signerType != SignerType::appStore &&
        signerType != SignerType::developerID) {
        return SignatureValidationResult::adHocSigned();
    }
    info.signerType = signerType;
    return SignatureValidationResult::valid(std::move(info));
}

std::optional<SignerType> SignatureValidator::classifySignerType(const std::string& path) const {
    // Unlike validate, the path is not resolved to a bundle's executable. Only the requirement
    // ladder runs, and no status or signing details are consulted.
    const StaticCodeResult code = signing_.codeAtPath(path);
    if (!code) return std::nullopt;
    return signerTypeOf(code.code());
}

} // namespace pellmark
