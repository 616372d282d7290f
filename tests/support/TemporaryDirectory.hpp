// A fresh folder for tests that touch the file system, removed with
// everything in it when it goes out of scope.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace pellmark::testing {

// Who may enter the folder: its owner only, or every user, for peers that
// run as another user and must reach the sockets inside.
enum class FolderAccess { ownerOnly, everyone };

class TemporaryDirectory {
public:
    explicit TemporaryDirectory(FolderAccess access = FolderAccess::ownerOnly) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        if (access == FolderAccess::everyone) ::chmod(pattern.c_str(), 0755);
        // Links resolved, so it compares equal to the paths the code under test reports.
        path_ = std::filesystem::canonical(pattern).string();
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return file(name); }

    // The names in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

} // namespace pellmark::testing
