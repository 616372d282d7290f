// What an answer about a file's code depends on besides the file itself: the
// detached signature beside it and the generations of the package index and
// trust anchors it was judged against. While two of these are equal, an
// answer given with the first still holds for an unchanged file.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/security/FileIdentity.hpp"

namespace pellmark {

struct CodeDependencies {
    // Absent when there is no signature file.
    std::optional<FileIdentity> signatureFile;
    std::uint64_t packageGeneration = 0;
    std::uint64_t anchorGeneration = 0;

    bool operator==(const CodeDependencies&) const = default;
};

} // namespace pellmark
