/*
 * Copies a build program, and its .sig file when one exists, into a TemporaryDirectory opened to
 * every user, giving the program mode 0755 and the signature 0644 so another user can run the one
 * and read the other.
 */
#include "support/ReachableProgramCopy.hpp"

#include <filesystem>

namespace pellmark::testing {

namespace {

void copyWithMode(const std::filesystem::path& from, const std::filesystem::path& to, std::filesystem::perms mode) {
    std::filesystem::copy_file(from, to);
    std::filesystem::permissions(to, mode);
}

} // namespace

ReachableProgramCopy::ReachableProgramCopy(const std::string& program) {
    using std::filesystem::perms;
    const std::filesystem::path original(program);
    // The copy keeps the original's file name, and its signature sits beside it as path_ + ".sig".
    path_ = directory_.file(original.filename().string());
    copyWithMode(original, path_, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                      perms::others_exec);
    const std::filesystem::path signature(program + ".sig");
    if (std::filesystem::exists(signature)) {
        copyWithMode(signature, path_ + ".sig", perms::owner_read | perms::owner_write | perms::group_read |
                                                    perms::others_read);
    }
}

} // namespace pellmark::testing
