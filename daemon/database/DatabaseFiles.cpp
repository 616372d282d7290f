/*
 * Manages the database files with POSIX calls, turning failures into std::system_error with the
 * errno value. createPrivateFolders walks the path one prefix at a time, secureFiles creates the
 * main file and narrows modes, quarantine moves the files to a free archive base and reverses a
 * partial move, and sizeOnDisk sums the three sizes.
 */
#include "daemon/database/DatabaseFiles.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace pellmark::DatabaseFiles {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

bool exists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a dangling symbolic link still counts as a taken name.
    return ::lstat(path.c_str(), &info) == 0;
}

// rename() that refuses to replace an existing file. Falls back to link and
// unlink where the file system has no RENAME_NOREPLACE; both ways fail with
// EEXIST instead of overwriting.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only EINVAL and ENOSYS, meaning the flag or the call is unsupported, lead to the link
    // fallback; link itself fails with EEXIST on an existing target, so neither way overwrites.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

bool baseIsFree(const std::string& base) {
    for (std::string_view suffix : quarantineSuffixes) {
        if (exists(base + std::string(suffix))) return false;
    }
    return true;
}

constexpr int maximumArchivesPerStamp = 1000;

} // namespace

void createPrivateFolders(const std::string& folder) {
    std::string prefix;
    std::size_t position = 0;
    // Each pass takes the prefix up to the next slash: for /a/b that is "", /a and /a/b; empty
    // prefixes and ones ending in a slash, from doubled or trailing slashes, are skipped.
    while (position <= folder.size()) {
        const std::size_t slash = folder.find('/', position);
        const std::size_t end = slash == std::string::npos ? folder.size() : slash;
        prefix = folder.substr(0, end);
        position = end + 1;
        if (prefix.empty() || prefix.back() == '/' || exists(prefix)) continue;
        // The umask can only narrow 0700 further.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) fail(errno, "Could not create folder " + prefix);
    }
    struct stat info;
    // The final stat follows links, so a link to a folder is accepted; anything that is not a
    // folder fails with ENOTDIR.
    if (::stat(folder.c_str(), &info) != 0) fail(errno, "Could not create folder " + folder);
    if (!S_ISDIR(info.st_mode)) fail(ENOTDIR, "Not a folder: " + folder);
}

void secureFiles(const std::string& databasePath) {
    // O_NOFOLLOW makes the open fail on a symbolic link, so a link's target never has its mode
    // changed here.
    const int fd = ::open(databasePath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fail(errno, "Could not open " + databasePath);
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Only a regular file is narrowed, through the descriptor just opened; if fstat fails the mode
    // is left alone.
    if (regular && (info.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error, "Could not restrict " + databasePath);
    }
    ::close(fd);
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = databasePath + suffix;
        if (::stat(companion.c_str(), &info) == 0 && (info.st_mode & 0777) != 0600 &&
            ::chmod(companion.c_str(), 0600) != 0) {
            fail(errno, "Could not restrict " + companion);
        }
    }
}

std::string quarantine(const std::string& databasePath, const std::string& stamp) {
    const std::string firstBase = databasePath + ".quarantined." + stamp;
    for (int attempt = 1; attempt <= maximumArchivesPerStamp; ++attempt) {
        // Candidates are the base, then base.2 up to base.1000.
        const std::string base = attempt == 1 ? firstBase : firstBase + "." + std::to_string(attempt);
        if (!baseIsFree(base)) continue;

        // Each finished rename is recorded so a later failure can move the files back, last first.
        std::vector<std::pair<std::string, std::string>> moved;
        int error = 0;
        for (std::string_view suffix : quarantineSuffixes) {
            const std::string from = databasePath + std::string(suffix);
            const std::string to = base + std::string(suffix);
            if (!exists(from)) continue;
            if ((error = renameNoReplace(from, to)) != 0) break;
            moved.emplace_back(from, to);
        }
        if (error == 0) return base;
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) renameNoReplace(it->second, it->first);
        // Another process took the name between the check and the move:
        // try the next one.
        if (error == EEXIST) continue;
        fail(error, "Could not move the database files aside to " + base);
    }
    fail(EEXIST, "No free archive name for " + firstBase);
}

std::optional<std::int64_t> sizeOnDisk(const std::string& databasePath) {
    std::int64_t total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat info;
        if (::stat((databasePath + suffix).c_str(), &info) == 0) total += info.st_size;
    }
    // Missing files add nothing, so no files at all, or only empty ones, give nothing.
    if (total < 1) return std::nullopt;
    return total;
}

} // namespace pellmark::DatabaseFiles
