// An opened bundle: a folder that installed programs keep beside their
// executable, with an information property list (Info.plist) naming and
// versioning the program. The list is read once, when the bundle is opened;
// open it again to see a changed file.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pellmark {

class Bundle {
public:
    // The top-level entries of the information property list whose values
    // are texts; entries of any other type are left out.
    using InfoStrings = std::map<std::string, std::string, std::less<>>;

    static constexpr std::string_view displayNameKey = "CFBundleDisplayName";
    static constexpr std::string_view nameKey = "CFBundleName";
    static constexpr std::string_view shortVersionStringKey = "CFBundleShortVersionString";
    static constexpr std::string_view identifierKey = "CFBundleIdentifier";

    // infoError says why the information property list could not be used
    // (unreadable, not a property list, not a dictionary); a bundle without
    // one has no entries and no error.
    Bundle(std::string bundlePath, InfoStrings info, std::optional<std::string> infoError = std::nullopt);

    const std::string& bundlePath() const noexcept { return bundlePath_; }
    const std::optional<std::string>& infoError() const noexcept { return infoError_; }

    // The text under key; nothing when the key is missing or its value is
    // not a text. An empty text is returned as it is.
    std::optional<std::string> stringValue(std::string_view key) const;

    std::optional<std::string> displayName() const { return stringValue(displayNameKey); }
    std::optional<std::string> name() const { return stringValue(nameKey); }
    std::optional<std::string> shortVersionString() const { return stringValue(shortVersionStringKey); }
    std::optional<std::string> bundleIdentifier() const { return stringValue(identifierKey); }

    friend bool operator==(const Bundle&, const Bundle&) = default;

private:
    std::string bundlePath_;
    InfoStrings info_;
    std::optional<std::string> infoError_;
};

} // namespace pellmark
