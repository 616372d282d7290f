// Real folders for tests that touch the file system or the working directory.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace pellmark::testing {

// A fresh folder under /tmp, removed with everything in it afterwards.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellmark-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TemporaryDirectory() { std::filesystem::remove_all(path_); }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Makes a fresh folder the working directory until it goes out of scope.
class ScopedWorkingDirectory {
public:
    ScopedWorkingDirectory() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(directory_.path()); }
    ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }

    const std::string& path() const { return directory_.path(); }

private:
    std::filesystem::path previous_;
    TemporaryDirectory directory_;
};

} // namespace pellmark::testing
