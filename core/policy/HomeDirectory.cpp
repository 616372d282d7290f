/*
 * Finds the effective user's home directory, from its password entry or else $HOME, once, keeping
 * it in a function-local static.
 */
#include "core/policy/HomeDirectory.hpp"

#include <unistd.h>

#include <cstdlib>

#include "platform/system/UserAccounts.hpp"

namespace pellmark {

namespace {

std::optional<std::string> lookUpHome() {
    std::optional<std::string> home = homeDirectoryOfUser(::geteuid());
    if (!home) {
        if (const char* variable = std::getenv("HOME")) home = variable;
    }
    // Either source must give an absolute path.
    if (!home || !home->starts_with('/')) return std::nullopt;
    return home;
}

} // namespace

const std::optional<std::string>& currentUserHomeDirectory() {
    static const std::optional<std::string> home = lookUpHome();
    return home;
}

} // namespace pellmark
