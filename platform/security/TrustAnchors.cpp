#include "platform/security/TrustAnchors.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

namespace {

constexpr std::size_t maximumAnchorFileSize = 1 << 20;

// Empty when the owner and mode are acceptable, else why not.
std::string ownershipProblem(const struct stat& st, const TrustAnchorPolicy& policy) {
    if (st.st_uid != 0 && st.st_uid != policy.allowedOwner) {
        return "owned by uid " + std::to_string(st.st_uid) + ", not root";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by group or others";
    return {};
}

std::vector<std::string> anchorFileNames(int directory) {
    std::vector<std::string> names;
    const int copy = ::dup(directory);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.ends_with(".pem") && name[0] != '.') names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TrustAnchorPolicy TrustAnchorPolicy::fromEnvironment() {
    TrustAnchorPolicy policy;
    const char* root = std::getenv("TOLVANE_ROOT");
    if (root != nullptr && *root != '\0') {
        policy.directory = std::string(root) + "/etc/tolvane/trust-anchors";
        policy.allowedOwner = ::geteuid();
    }
    return policy;
}

TrustAnchors::TrustAnchors() : store_(X509_STORE_new()) {
    // Code-signing leaves carry the code-signing extended key usage, which
    // the default S/MIME purpose of a CMS verification would refuse; the
    // leaf's purpose is checked by the verifier instead.
    X509_STORE_set_purpose(store_.get(), X509_PURPOSE_ANY);
}

TrustAnchors TrustAnchors::load(const TrustAnchorPolicy& policy) {
    TrustAnchors anchors;
    const FileDescriptor directory =
        FileDescriptor::open(policy.directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!directory.valid()) {
        anchors.problems_.push_back(policy.directory + ": " + std::strerror(errno));
        return anchors;
    }
    const auto directoryStatus = directory.status();
    const std::string directoryProblem =
        directoryStatus ? ownershipProblem(*directoryStatus, policy) : std::string("cannot be examined");
    if (!directoryProblem.empty()) {
        anchors.problems_.push_back(policy.directory + ": " + directoryProblem);
        return anchors;
    }
    for (const std::string& name : anchorFileNames(directory.get())) {
        const std::string path = policy.directory + "/" + name;
        const FileDescriptor file = FileDescriptor::openAt(directory.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (!file.valid()) {
            anchors.problems_.push_back(path + ": " + std::strerror(errno));
            continue;
        }
        const auto status = file.status();
        if (!status || !S_ISREG(status->st_mode)) {
            anchors.problems_.push_back(path + ": not a regular file");
            continue;
        }
        if (const std::string problem = ownershipProblem(*status, policy); !problem.empty()) {
            anchors.problems_.push_back(path + ": " + problem);
            continue;
        }
        const auto pem = file.readAll(maximumAnchorFileSize);
        if (!pem) {
            anchors.problems_.push_back(path + ": cannot be read or is too large");
            continue;
        }
        const openssl::Bio reader = openssl::memoryReader(*pem);
        std::size_t found = 0;
        while (X509* certificate = PEM_read_bio_X509(reader.get(), nullptr, nullptr, nullptr)) {
            const openssl::Certificate owned(certificate);
            // OpenSSL decodes a certificate's extensions (key identifiers,
            // purposes) on first use and caches them in the certificate.
            // Anchors are shared by every verification on every thread, so
            // that first use happens here, before they are shared, instead
            // of racing in concurrent verifications.
            X509_check_purpose(certificate, -1, 0);
            if (X509_STORE_add_cert(anchors.store_.get(), certificate) == 1) ++found;
        }
        openssl::takeErrors({}); // the end of the PEM stream leaves an error behind
        if (found == 0) anchors.problems_.push_back(path + ": holds no certificate");
        anchors.count_ += found;
    }
    return anchors;
}

PathStamp TrustAnchors::stamp(const TrustAnchorPolicy& policy) {
    PathStamp stamp;
    stamp.add(policy.directory);
    const FileDescriptor directory =
        FileDescriptor::open(policy.directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (directory.valid()) {
        for (const std::string& name : anchorFileNames(directory.get())) stamp.add(policy.directory + "/" + name);
    }
    return stamp;
}

} // namespace pellmark
