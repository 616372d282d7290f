// A CodeSigning that answers from a table, for other components' tests.
// Unknown paths and processes are not found. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/security/CodeSigning.hpp"

namespace pellmark {

class FakeCodeSigning final : public CodeSigning {
public:
    void setCode(const std::string& path, StaticCode code);
    void setError(const std::string& path, StaticCodeError error);
    void setProcessCode(pid_t pid, StaticCode code);
    void removeProcess(pid_t pid);

    StaticCodeResult codeAtPath(const std::string& path) override;
    StaticCodeResult codeForProcess(pid_t pid) override;
    // Changes with every edit of the table, whatever the path.
    CodeDependencies dependenciesOf(const std::string& path) override;

    // Calls made so far, so a caller's own caching can be tested.
    std::size_t lookups() const;

    // Ready-made code. The binary hash is the SHA-256 of the path text, so
    // different paths have different hashes.
    static StaticCode platformCode(const std::string& path, const std::string& package);
    static StaticCode developerCode(const std::string& path, const std::string& identifier,
                                    const std::string& teamIdentifier);
    static StaticCode unsignedCode(const std::string& path);

private:
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::map<std::string, StaticCodeResult> paths_;
    std::map<pid_t, StaticCode> processes_;
    std::size_t lookups_ = 0;
    std::uint64_t changes_ = 0;
};

} // namespace pellmark
