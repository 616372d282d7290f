// Paths the application names for the daemon to read (a bundle to sign-check
// or to make a profile of): the daemon reads them as root, so it reads only
// what a user could hand it harmlessly. A path that does not exist passes
// (the readers report it themselves); one that exists must be a regular
// file within the size cap or a folder, and must not be a symbolic link
// itself (the daemon does not follow a link the client chose). A FIFO or a
// device would block or feed the reader without end.
#pragma once

#include <cstdint>
#include <string>

namespace pellmark {

constexpr std::uint64_t maximumClientFileBytes = std::uint64_t{1} << 30;
constexpr std::size_t maximumClientPathBytes = 4096;

// Throws DaemonError::invalidArgument saying why the path is refused.
void checkClientPath(const std::string& path);

} // namespace pellmark
