/*
 * Reads the password and group databases with getpwuid_r and getgrnam_r through withGrowingBuffer,
 * which retries with a doubled buffer for as long as the call answers ERANGE. userEntry copies out
 * the name, primary group and home directory; homeDirectoryOfUser and userBelongsToGroup build on
 * it. The latter also asks getgrouplist for supplementary groups, growing its list until all of
 * them fit. A missing entry and a failed lookup both give nullopt or false.
 */
#include "platform/system/UserAccounts.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace pellmark {

namespace {

// The first buffer for an entry: what the system suggests, and never less
// than 1024 bytes (the suggestion may be missing, -1).
std::size_t initialBufferSize(int name) {
    const long suggested = ::sysconf(name);
    // Anything below 1025, including -1, gives 1024; a suggestion of 4096 is used as it is.
    return suggested < 1025 ? 1024 : static_cast<std::size_t>(suggested);
}

// Calls `lookup(buffer, size)` with a buffer doubled for as long as the
// entry does not fit; returns its final result code.
template <class Lookup>
int withGrowingBuffer(int sizeName, std::vector<char>& buffer, Lookup lookup) {
    buffer.assign(initialBufferSize(sizeName), '\0');
    for (;;) {
        const int result = lookup(buffer.data(), buffer.size());
        // Returns 0 for a missing entry too; the caller tells that apart by the null result
        // pointer.
        if (result != ERANGE) return result;
        buffer.assign(buffer.size() * 2, '\0');
    }
}

struct UserEntry {
    std::string name;
    gid_t primaryGroup = 0;
    std::optional<std::string> home;
};

std::optional<UserEntry> userEntry(uid_t uid) {
    std::vector<char> buffer;
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int result = withGrowingBuffer(_SC_GETPW_R_SIZE_MAX, buffer, [&](char* data, std::size_t size) {
        return ::getpwuid_r(uid, &entry, data, size, &found);
    });
    // The entry's strings point into buffer, so they are copied out here before it goes.
    if (result != 0 || found == nullptr) return std::nullopt;
    UserEntry user;
    // A null name is stored as an empty string.
    user.name = found->pw_name != nullptr ? found->pw_name : "";
    user.primaryGroup = found->pw_gid;
    if (found->pw_dir != nullptr) user.home = std::string(found->pw_dir);
    return user;
}

} // namespace

std::optional<std::string> homeDirectoryOfUser(uid_t uid) {
    const auto user = userEntry(uid);
    if (!user) return std::nullopt;
    return user->home;
}

std::optional<gid_t> groupNamed(const std::string& name) {
    std::vector<char> buffer;
    struct group entry {};
    struct group* found = nullptr;
    const int result = withGrowingBuffer(_SC_GETGR_R_SIZE_MAX, buffer, [&](char* data, std::size_t size) {
        return ::getgrnam_r(name.c_str(), &entry, data, size, &found);
    });
    if (result != 0 || found == nullptr) return std::nullopt;
    return found->gr_gid;
}

bool userBelongsToGroup(uid_t uid, gid_t group) {
    const auto user = userEntry(uid);
    if (!user) return false;
    // A primary-group match needs no group list.
    if (user->primaryGroup == group) return true;
    // Room for 32 groups at first; getgrouplist returns -1 and sets count to the number needed
    // when they do not fit.
    std::vector<gid_t> groups(32);
    for (;;) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(user->name.c_str(), user->primaryGroup, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            return std::find(groups.begin(), groups.end(), group) != groups.end();
        }
        // Too small: count now holds the number needed.
        groups.resize(std::max<std::size_t>(static_cast<std::size_t>(count), groups.size() * 2));
    }
}

} // namespace pellmark
