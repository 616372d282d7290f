// Parses the bytes of an information property list, XML or binary.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/bundle/Bundle.hpp"

namespace pellmark {

struct InfoPlistError {
    std::string description;
};

// The dictionary's text entries, or why the bytes are not a dictionary
// property list.
std::variant<Bundle::InfoStrings, InfoPlistError> parseInfoPlist(std::string_view bytes);

} // namespace pellmark
