// The digests of one open file, read once from the start: SHA-256 always,
// MD5 only when the package database is to be consulted.
#pragma once

#include <optional>

#include "platform/security/Digest.hpp"

namespace pellmark {

struct FileDigest {
    Sha256Digest sha256{};
    std::optional<Md5Digest> md5;

    // Nothing when the file cannot be read to its end.
    static std::optional<FileDigest> read(int fd, bool withMd5);
};

} // namespace pellmark
