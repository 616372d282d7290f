#include "core/policy/HomeDirectory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>


namespace pellmark {

namespace {

std::optional<std::string> passwordDatabaseHome() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found || !found->pw_dir) return std::nullopt;
    return std::string(found->pw_dir);
}

std::optional<std::string> lookUpHome() {
    std::optional<std::string> home = passwordDatabaseHome();
    if (!home) {
        if (const char* variable = std::getenv("HOME")) home = variable;
    }
    if (!home || !home->starts_with('/')) return std::nullopt;
    return home;
}

} // namespace

const std::optional<std::string>& currentUserHomeDirectory() {
    static const std::optional<std::string> home = lookUpHome();
    return home;
}

} // namespace pellmark
