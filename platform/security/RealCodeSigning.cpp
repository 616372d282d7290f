/*
 * Answers which code sits at a path or runs in a process by opening the file once, checking that
 * it is a regular file, and then either returning a cached StaticCode or classifying the file
 * afresh. Classification hashes the file and calls it a platform binary when the Debian package
 * index owns the path with a matching MD5; otherwise it verifies a `.sig` file next to it against
 * the trust anchors. The index and the anchors come from refreshing snapshots. Their generation
 * numbers, together with the `.sig` file's identity, are the cache dependencies, so a change to
 * any of them makes stored answers stale.
 */
#include "platform/security/RealCodeSigning.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/security/DeveloperSignature.hpp"
#include "platform/security/FileDigest.hpp"

namespace pellmark {

namespace {

// Bound passed to readAll for a `.sig` file; the failure message below names it as 256 KiB.
constexpr std::size_t maximumSignatureSize = 256 * 1024;

// Maps the open errno to an error class: ENOENT, ENOTDIR and ESRCH mean not found, EACCES and
// EPERM mean access denied, and anything else means unreadable. The detail keeps the strerror
// text.
StaticCodeResult openFailure(const std::string& what, int error) {
    const std::string detail = what + ": " + std::strerror(error);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ESRCH: return {StaticCodeError::notFound, detail};
    case EACCES:
    case EPERM: return {StaticCodeError::accessDenied, detail};
    default: return {StaticCodeError::unreadable, detail};
    }
}

// Uses lstat, so a symlinked `.sig` is identified as the link itself. Returns nullopt when nothing
// is there, and that nullopt is itself a recorded dependency value, so creating a `.sig` later
// changes it.
std::optional<FileIdentity> signatureFileIdentity(const std::string& signaturePath) {
    struct stat st {};
    if (::lstat(signaturePath.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity::of(st);
}

} // namespace

RealCodeSigning::Options RealCodeSigning::Options::fromEnvironment() {
    Options options;
    options.trustAnchors = TrustAnchorPolicy::fromEnvironment();
    return options;
}

RealCodeSigning::RealCodeSigning(Options options)
    : options_(std::move(options)),
      packages_([admin = options_.dpkgAdminDirectory] { return DebianPackageIndex::load(admin); },
                [admin = options_.dpkgAdminDirectory] {
                    return PathStamp::of({admin + "/status", admin + "/info", admin + "/diversions"});
                },
                options_.refreshInterval, options_.clock),
      anchors_([policy = options_.trustAnchors] { return TrustAnchors::load(policy); },
               [policy = options_.trustAnchors] { return TrustAnchors::stamp(policy); }, options_.refreshInterval,
               options_.clock),
      cache_(options_.cacheCapacity) {}

StaticCodeResult RealCodeSigning::codeAtPath(const std::string& path) {
    // O_NONBLOCK: opening a FIFO or a device must not wait for a peer; such
    // files are refused right after as not executable.
    const FileDescriptor file = FileDescriptor::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file.valid()) return openFailure(path, errno);
    return inspect(file, path);
}

StaticCodeResult RealCodeSigning::codeForProcess(pid_t pid) {
    // Non-positive pids name no process, so they are refused without touching /proc.
    if (pid <= 0) return {StaticCodeError::notFound, "no process " + std::to_string(pid)};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // Kernel threads and zombies have no executable: ENOENT, reported as not found.
    const FileDescriptor file = FileDescriptor::open(link, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file.valid()) return openFailure(link, errno);
    return inspect(file, link);
}

CodeDependencies RealCodeSigning::dependenciesOf(const std::string& path) {
    // Returns the `.sig` identity and both snapshot generations, the kinds of values inspect
    // records as dependencies. Calling current() may itself rebuild a snapshot.
    return {signatureFileIdentity(path + ".sig"), packages_.current().generation, anchors_.current().generation};
}

std::vector<std::string> RealCodeSigning::trustAnchorProblems() {
    return anchors_.current().value->problems();
}

StaticCodeResult RealCodeSigning::inspect(const FileDescriptor& file, const std::string& requested) {
    const auto status = file.status();
    if (!status) return {StaticCodeError::unreadable, requested + ": " + std::strerror(errno)};
    if (!S_ISREG(status->st_mode)) {
        return {StaticCodeError::notExecutable,
                requested + (S_ISDIR(status->st_mode) ? ": is a directory" : ": is not a regular file")};
    }
    // The path is taken from the open descriptor, so the answer names the file that was actually
    // read rather than the string the caller passed.
    const auto path = file.realPath();
    if (!path) return {StaticCodeError::unreadable, requested + ": its path cannot be resolved"};

    // Both snapshots are taken once here, so the cache lookup and the classification see the same
    // index and anchor set even if a rebuild finishes meanwhile.
    const auto packages = packages_.current();
    const auto anchors = anchors_.current();
    CodeIdentityCache::Dependencies dependencies{signatureFileIdentity(*path + ".sig"), packages.generation,
                                                 anchors.generation};
    const FileIdentity identity = FileIdentity::of(*status);
    // The cache is searched by identity and resolved path with the current dependencies; a miss
    // goes on to read and classify the file.
    if (auto cached = cache_.find(identity, *path, dependencies)) return std::move(*cached);

    auto code = classify(file, *path, *status, *packages.value, *anchors.value);
    if (!code) return {StaticCodeError::unreadable, requested + ": read failed: " + std::strerror(errno)};
    classifications_.fetch_add(1, std::memory_order_relaxed);

    // A file that changed while it was read may have been hashed half old,
    // half new: answer, but do not remember the answer.
    const auto after = file.status();
    // The answer is stored only when a second status succeeds and matches, and the `.sig` identity
    // is unchanged; a failed second status also skips the store.
    if (after && FileIdentity::of(*after) == identity &&
        signatureFileIdentity(*path + ".sig") == dependencies.signatureFile) {
        cache_.store(*code, dependencies);
    }
    return std::move(*code);
}

std::optional<StaticCode> RealCodeSigning::classify(const FileDescriptor& file, const std::string& path,
                                                    const struct stat& status, const DebianPackageIndex& packages,
                                                    const TrustAnchors& anchors) {
    StaticCode code;
    code.path = path;
    code.file = FileIdentity::of(status);
    code.executable = (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;

    // A file with no name left (deleted or replaced while it runs) has no
    // package path and no signature beside it: it can only be unsigned.
    const bool named = status.st_nlink > 0;
    // The MD5 is computed only when the index lists the path, since only packageOwning uses it.
    const bool listed = named && packages.lists(path);
    const auto digest = FileDigest::read(file.get(), listed);
    if (!digest) return std::nullopt;
    code.binaryHash = digest->sha256;

    if (listed) {
        // When packageOwning gives no package, the file goes on to the developer-signature check
        // below.
        if (const auto package = packages.packageOwning(path, *digest->md5)) {
            code.signing = SigningInformation{CodeSignatureKind::platform,
                                              DebianPackageIndex::signingIdentifier(*package, path), std::nullopt,
                                              std::nullopt, 0};
            return code;
        }
    }
    if (!named) return code;

    const FileDescriptor signatureFile =
        FileDescriptor::open(path + ".sig", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!signatureFile.valid()) {
        // Only a missing `.sig` leaves the code unsigned. Any other open error records a failure,
        // which makes status() invalid.
        if (errno != ENOENT) {
            code.failure = SignatureFailure::unreadableSignature;
            code.failureDetail = path + ".sig: " + std::strerror(errno);
        }
        return code;
    }
    const auto signatureStatus = signatureFile.status();
    // A `.sig` that is not a regular file is never read, and it takes the same
    // unreadable-signature path as one that readAll rejects.
    const auto der = signatureStatus && S_ISREG(signatureStatus->st_mode)
                         ? signatureFile.readAll(maximumSignatureSize)
                         : std::nullopt;
    if (!der) {
        code.failure = SignatureFailure::unreadableSignature;
        code.failureDetail = path + ".sig: not a readable regular file of at most 256 KiB";
        return code;
    }
    // The signature is checked against the hash taken from this same descriptor's read, not
    // against a separately opened copy of the path.
    auto check = verifyDeveloperSignature(*der, code.binaryHash, anchors.store());
    if (!check.signature) {
        code.failure = check.failure;
        code.failureDetail = std::move(check.detail);
        return code;
    }
    // flags stays 0, because the signatures handled here carry none.
    code.signing = SigningInformation{CodeSignatureKind::developer, std::move(check.signature->identifier),
                                      std::move(check.signature->teamIdentifier),
                                      check.signature->certificateHash, 0};
    return code;
}

} // namespace pellmark
