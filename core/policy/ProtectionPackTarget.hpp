// Where a protection pack applies: a base path, which may start at the
// user's home directory ("~"), and a suffix appended after it.
#pragma once

#include <string>
#include <string_view>

namespace pellmark {

struct ProtectionPackTarget {
    std::string displayPath;
    // "~" alone or a leading "~/" stands for the home directory.
    std::string materializedBasePath;
    // Appended unchanged after the normalised base; may be empty.
    std::string suffix;

    // The concrete target path for a home directory. The result depends on
    // nothing but the arguments: a relative home stays relative.
    std::string materialize(std::string_view homeDirectory) const;

    bool operator==(const ProtectionPackTarget&) const = default;
};

// "~" alone or a leading "~/" replaced by the home directory, as written;
// any other text (a "~" followed by a name included) unchanged.
std::string expandingHomeTilde(std::string_view path, std::string_view homeDirectory);

// Whether a pack path starts at the home directory.
bool startsAtHome(std::string_view path);

} // namespace pellmark
