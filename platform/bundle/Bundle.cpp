/*
 * Stores a bundle's path, its text entries and any reading error, and looks single entries up by
 * key.
 */
#include "platform/bundle/Bundle.hpp"

namespace pellmark {

Bundle::Bundle(std::string bundlePath, InfoStrings info, std::optional<std::string> infoError)
    : bundlePath_(std::move(bundlePath)), info_(std::move(info)), infoError_(std::move(infoError)) {}

std::optional<std::string> Bundle::stringValue(std::string_view key) const {
    // The map's std::less<> comparator lets the string_view key search without building a
    // temporary string.
    if (const auto found = info_.find(key); found != info_.end()) {
        return found->second;
    }
    return std::nullopt;
}

} // namespace pellmark
