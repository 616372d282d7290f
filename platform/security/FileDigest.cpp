/*
 * Computes a file's SHA-256, and optionally its MD5, in one pass over an open descriptor.
 * newContext prepares each OpenSSL digest, then read feeds both the same 256 KiB chunks from
 * offset zero until end of file and finalizes them.
 */
#include "platform/security/FileDigest.hpp"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace pellmark {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext newContext(const EVP_MD* type) {
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // A context that is allocated but fails to initialize is dropped, so callers make one null
    // check for both failures.
    if (context && EVP_DigestInit_ex(context.get(), type, nullptr) != 1) context.reset();
    return context;
}

} // namespace

std::optional<FileDigest> FileDigest::read(int fd, bool withMd5) {
    const DigestContext sha256 = newContext(EVP_sha256());
    const DigestContext md5 = withMd5 ? newContext(EVP_md5()) : DigestContext(nullptr, &EVP_MD_CTX_free);
    // With withMd5 false the MD5 handle is null on purpose, so only its absence when it was
    // requested counts as a failure.
    if (!sha256 || (withMd5 && !md5)) return std::nullopt;

    std::vector<unsigned char> buffer(256 * 1024);
    off_t offset = 0;
    for (;;) {
        // pread: the digest covers the file from its first byte whatever the
        // descriptor's position.
        const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (count < 0) {
            // An interrupted read retries at the same offset; any other error abandons both
            // digests.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) break;
        offset += count;
        EVP_DigestUpdate(sha256.get(), buffer.data(), static_cast<std::size_t>(count));
        if (md5) EVP_DigestUpdate(md5.get(), buffer.data(), static_cast<std::size_t>(count));
    }

    FileDigest digest;
    unsigned int length = 0;
    EVP_DigestFinal_ex(sha256.get(), digest.sha256.data(), &length);
    if (md5) {
        // md5 stays empty unless it was requested, which is how callers tell the two cases apart.
        digest.md5.emplace();
        EVP_DigestFinal_ex(md5.get(), digest.md5->data(), &length);
    }
    return digest;
}

} // namespace pellmark
