// A fresh folder as the working directory, for tests of relative paths.
#pragma once

#include <filesystem>
#include <string>

#include "support/TemporaryDirectory.hpp"

namespace pellmark::testing {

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
