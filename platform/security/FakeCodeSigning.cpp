/*
 * Keeps scripted answers for paths and processes in maps guarded by one mutex. Every setter bumps
 * an edit counter that dependenciesOf reports, and every path or process query bumps a lookup
 * counter. The static helpers build StaticCode values whose hashes come from text, so tests need
 * no real files.
 */
#include "platform/security/FakeCodeSigning.hpp"

#include "platform/security/DebianPackageIndex.hpp"

namespace pellmark {

void FakeCodeSigning::setCode(const std::string& path, StaticCode code) {
    const std::lock_guard lock(mutex_);
    // Any edit changes what dependenciesOf returns for every path, so a caller caching answers
    // must drop them all.
    ++changes_;
    paths_.insert_or_assign(path, StaticCodeResult(std::move(code)));
}

void FakeCodeSigning::setError(const std::string& path, StaticCodeError error) {
    const std::lock_guard lock(mutex_);
    ++changes_;
    paths_.insert_or_assign(path, StaticCodeResult(error, path + ": scripted failure"));
}

void FakeCodeSigning::setProcessCode(pid_t pid, StaticCode code) {
    const std::lock_guard lock(mutex_);
    ++changes_;
    processes_.insert_or_assign(pid, std::move(code));
}

void FakeCodeSigning::removeProcess(pid_t pid) {
    const std::lock_guard lock(mutex_);
    ++changes_;
    processes_.erase(pid);
}

// The path is matched exactly: no link is followed and no file is looked at.
StaticCodeResult FakeCodeSigning::codeAtPath(const std::string& path) {
    const std::lock_guard lock(mutex_);
    // Counted even when the path is not found.
    ++lookups_;
    const auto found = paths_.find(path);
    if (found == paths_.end()) return {StaticCodeError::notFound, path + ": No such file or directory"};
    return found->second;
}

StaticCodeResult FakeCodeSigning::codeForProcess(pid_t pid) {
    const std::lock_guard lock(mutex_);
    ++lookups_;
    const auto found = processes_.find(pid);
    if (found == processes_.end()) return {StaticCodeError::notFound, "no process " + std::to_string(pid)};
    return found->second;
}

CodeDependencies FakeCodeSigning::dependenciesOf(const std::string&) {
    const std::lock_guard lock(mutex_);
    // Not counted as a lookup; only path and process queries are.
    return {std::nullopt, changes_, 0};
}

std::size_t FakeCodeSigning::lookups() const {
    const std::lock_guard lock(mutex_);
    return lookups_;
}

StaticCode FakeCodeSigning::unsignedCode(const std::string& path) {
    StaticCode code;
    code.path = path;
    code.executable = true;
    // The hash of the path text, so the same path always gives the same hash.
    code.binaryHash = sha256Of({reinterpret_cast<const std::uint8_t*>(path.data()), path.size()});
    return code;
}

StaticCode FakeCodeSigning::platformCode(const std::string& path, const std::string& package) {
    StaticCode code = unsignedCode(path);
    // Uses the real identifier scheme: "/usr/bin/ssh" in "openssh-client" gives
    // "org.debian.openssh-client.ssh".
    code.signing = SigningInformation{CodeSignatureKind::platform,
                                      DebianPackageIndex::signingIdentifier(package, path),
                                      std::nullopt, std::nullopt, 0};
    return code;
}

StaticCode FakeCodeSigning::developerCode(const std::string& path, const std::string& identifier,
                                          const std::string& teamIdentifier) {
    StaticCode code = unsignedCode(path);
    // The certificate hash is the SHA-256 of "certificate of " plus the team, so all code of one
    // team shares a certificate hash.
    const std::string certificate = "certificate of " + teamIdentifier;
    code.signing = SigningInformation{
        CodeSignatureKind::developer, identifier, teamIdentifier,
        sha256Of({reinterpret_cast<const std::uint8_t*>(certificate.data()), certificate.size()}), 0};
    return code;
}

} // namespace pellmark
