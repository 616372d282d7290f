// Equality of dictionary keys, the comparison every record lookup and every
// read dictionary makes many times. Keys of a record that are as long as
// each other mostly differ in their first letter: that is compared before
// the call that compares the rest.
#pragma once

#include <string_view>

namespace pellmark {

inline bool isSameKey(std::string_view lhs, std::string_view rhs) {
    return lhs.size() == rhs.size() && (lhs.empty() || lhs[0] == rhs[0]) && lhs == rhs;
}

} // namespace pellmark
