// Where the programs keep their sockets and notification files. Production
// uses /run/tolvane; development and test runs relocate everything below
// $TOLVANE_ROOT, so nothing there needs root.
#pragma once

#include <filesystem>
#include <sys/types.h>

namespace pellmark {

// <$TOLVANE_ROOT>/run/tolvane, or /run/tolvane when TOLVANE_ROOT is unset or empty.
std::filesystem::path runtimeDirectory();

// Creates the directory and its missing parents with the given mode (parents
// get 0755). Throws std::system_error naming the path when that fails.
void ensureDirectory(const std::filesystem::path& directory, mode_t mode = 0755);

} // namespace pellmark
