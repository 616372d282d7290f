// The signature layer on Linux. It owns three things and touches nothing
// else: the package index (rebuilt when dpkg's database changes), the trust
// anchors (reloaded when their directory changes) and the cache of answers
// per file identity. Every query opens the file once and takes every fact
// (status, bytes, resolved path) from that descriptor. Safe to call from any
// number of threads; no lock is held while a file is read or a signature
// verified.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/security/CodeIdentityCache.hpp"
#include "platform/security/CodeSigning.hpp"
#include "platform/security/DebianPackageIndex.hpp"
#include "platform/system/FileDescriptor.hpp"
#include "platform/security/RefreshingSnapshot.hpp"
#include "platform/security/TrustAnchors.hpp"

namespace pellmark {

class RealCodeSigning final : public CodeSigning {
public:
    struct Options {
        std::string dpkgAdminDirectory = "/var/lib/dpkg";
        TrustAnchorPolicy trustAnchors;
        // How often the package database and the anchors are looked at for
        // changes, at most.
        std::chrono::steady_clock::duration refreshInterval = std::chrono::seconds(1);
        SteadyClock clock = [] { return std::chrono::steady_clock::now(); };
        std::size_t cacheCapacity = 4096;

        // Production settings, with the anchors relocated under TOLVANE_ROOT
        // when it is set.
        static Options fromEnvironment();
    };

    explicit RealCodeSigning(Options options);

    StaticCodeResult codeAtPath(const std::string& path) override;
    StaticCodeResult codeForProcess(pid_t pid) override;
    CodeDependencies dependenciesOf(const std::string& path) override;

    // Anchor files or directories that were refused, one line each, for the
    // caller to log.
    std::vector<std::string> trustAnchorProblems();

private:
    StaticCodeResult inspect(const FileDescriptor& file, const std::string& requested);
    // Nothing when the file cannot be read to its end.
    std::optional<StaticCode> classify(const FileDescriptor& file, const std::string& path,
                                       const struct stat& status, const DebianPackageIndex& packages,
                                       const TrustAnchors& anchors);

    const Options options_;
    RefreshingSnapshot<DebianPackageIndex> packages_;
    RefreshingSnapshot<TrustAnchors> anchors_;
    CodeIdentityCache cache_;
    // Files read and classified, as opposed to answered from the cache.
    std::atomic<std::uint64_t> classifications_{0};

    friend class RealCodeSigningTestAccess;
};

} // namespace pellmark
