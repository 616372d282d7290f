/*
 * Opens UTF-8 text by handing the held UText back to utext_openUTF8, and throws when ICU reports
 * failure.
 */
#include "foundation/text/ReusableUText.hpp"

#include <cstdint>
#include <stdexcept>

namespace pellmark {

UText* ReusableUText::open(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UText* opened = utext_openUTF8(&text_, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not open UTF-8 text");
    return opened;
}

} // namespace pellmark
