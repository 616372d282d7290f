/*
 * Joins path components with dots for display, and builds the error so that what() and
 * debugDescription() give the same text.
 */
#include "foundation/coding/DecodingError.hpp"

namespace pellmark {

std::string codingPathText(const CodingPath& path) {
    std::string text;
    for (const auto& component : path) {
        // No dot goes before the first component: {"a", "Index 0"} gives "a.Index 0", and an empty
        // path gives "".
        if (!text.empty()) text += '.';
        text += component;
    }
    return text;
}

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription)
    : std::runtime_error(debugDescription),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {}

} // namespace pellmark
