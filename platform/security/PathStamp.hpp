// A cheap fingerprint of a few files and directories: their identities (or
// absence) in a fixed order. Two equal stamps mean nothing was added,
// removed, replaced or written there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/security/FileIdentity.hpp"

namespace pellmark {

class PathStamp {
public:
    // lstat of each path, in order.
    static PathStamp of(const std::vector<std::string>& paths);

    void add(const std::string& path);

    bool operator==(const PathStamp&) const = default;

private:
    std::vector<std::optional<FileIdentity>> identities_;
};

} // namespace pellmark
