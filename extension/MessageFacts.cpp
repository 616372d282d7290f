/*
 * Derives what the authorisation handler records from a kernel message: the acting process's pid,
 * parent pid, signing and team identifiers and a coarse signer class, plus the raw paths of files
 * and rename destinations. Empty identifier strings are turned into absent values by one helper,
 * so consumers see either a non-empty token or none. Paths come out exactly as given, not
 * normalised.
 */
#include "extension/MessageFacts.hpp"

#include <algorithm>

namespace pellmark {
namespace {

// A token counts only when it holds something.
std::optional<std::string> nonEmpty(const std::optional<std::string>& token) {
    // An empty team identifier yields nullopt, so makeProcessInfo stores none rather than "" and
    // coarseSignerType falls through to adHoc.
    if (token && !token->empty()) return token;
    return std::nullopt;
}

} // namespace

SignerType coarseSignerType(const ESProcess& process) {
    if (process.isPlatformBinary) return SignerType::appleSystem;
    // The ad-hoc bit is tested before the valid bit, so flags with only the ad-hoc bit set read as
    // adHoc, not unsigned_.
    if (process.codesigningFlags & csAdhoc) return SignerType::adHoc;
    if (!(process.codesigningFlags & csValid)) return SignerType::unsigned_;
    if (nonEmpty(process.teamId)) return SignerType::developerID;
    // A valid signature without a team identifier also reads as adHoc.
    return SignerType::adHoc;
}

ProcessInfo makeProcessInfo(const ESProcess& process) {
    ProcessInfo info;
    // The pid comes from the audit token and is narrowed to 32 bits.
    info.pid = static_cast<std::int32_t>(process.auditToken.pid);
    info.ppid = static_cast<std::int32_t>(process.ppid);
    info.signingId = nonEmpty(process.signingId);
    info.teamId = nonEmpty(process.teamId);
    info.signerType = coarseSignerType(process);
    return info;
}

std::string rawPathOf(const ESFile& file) { return file.path.value_or(unknownPathText); }

std::string renameDestinationPath(const ESEventRename& rename) {
    if (const ESFile* existing = rename.existingFile()) return rawPathOf(*existing);
    // Relies on newPath() being non-null whenever existingFile() is null.
    const ESNewPath& newPath = *rename.newPath();
    std::string directory = rawPathOf(newPath.directory);
    const std::string& name = newPath.filename.empty() ? std::string(unknownPathText) : newPath.filename;
    // "/tmp" and "a" give "/tmp/a"; "/tmp/" gives "/tmp/a" with no doubled slash; an unnamed
    // directory gives "<unknown>/a".
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory + name;
}

std::optional<Bytes> cdhashOf(const ESProcess& process) {
    const auto& hash = process.cdhash;
    if (std::all_of(hash.begin(), hash.end(), [](std::uint8_t byte) { return byte == 0; })) return std::nullopt;
    return Bytes(hash.begin(), hash.end());
}

} // namespace pellmark
