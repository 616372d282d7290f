// Letters whose composed and decomposed spellings differ, shared by the
// tests of case-insensitive comparison, normalisation and path matching.
#pragma once

#include <string>

namespace pellmark::testing {

inline const std::string composedE = "\xC3\xA9";      // é
inline const std::string composedUpperE = "\xC3\x89"; // É
inline const std::string decomposedE = "e\xCC\x81";   // e + combining acute
inline const std::string combiningAcute = "\xCC\x81";  // the accent alone

} // namespace pellmark::testing
