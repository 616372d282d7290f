// The database's files on disk: the main file and its "-wal" and "-shm"
// companions, the private folder they live in, and the archive names under
// which damaged files are set aside.
//
// The files hold every user's access history and the webhook secrets: the
// folder is created 0700 and the files are kept 0600, whatever the umask.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellmark::DatabaseFiles {

// The companions in the order the files are set aside: "", "-shm", "-wal".
inline constexpr std::string_view quarantineSuffixes[] = {"", "-shm", "-wal"};

// Creates every missing folder of `folder` with mode 0700; existing folders
// are left as they are. Throws std::system_error.
void createPrivateFolders(const std::string& folder);

// Creates the main file (mode 0600) when absent and narrows an existing
// main, "-wal" or "-shm" file to 0600. SQLite gives the companions it
// creates the main file's mode. Throws std::system_error.
void secureFiles(const std::string& databasePath);

// Moves the existing files of the database to `<path>.quarantined.<stamp>`
// plus each file's suffix, never over an existing file: when a name is
// taken (a second recovery in the same second), the next free base of
// `<...stamp>.2`, `.3`, ... is used. A failed move puts back what was
// moved and throws std::system_error. Returns the archive base, the main
// file's archive name even when there was no main file.
std::string quarantine(const std::string& databasePath, const std::string& stamp);

// Bytes of the main file and its two companions; nothing when the total is 0.
std::optional<std::int64_t> sizeOnDisk(const std::string& databasePath);

} // namespace pellmark::DatabaseFiles
