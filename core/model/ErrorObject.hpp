// The form an error takes between processes: a domain, an integer code and a
// dictionary of user information. Error types that cross process boundaries
// convert themselves to and from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/coding/Value.hpp"

namespace pellmark {

struct ErrorObject {
    // The user-information key under which every error object carries its
    // user-facing description.
    static constexpr std::string_view localizedDescriptionKey = "localizedDescription";

    std::string domain;
    std::int64_t code = 0;
    Dictionary userInfo;

    bool operator==(const ErrorObject&) const = default;
};

} // namespace pellmark
