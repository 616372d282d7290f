#include "daemon/RequestArguments.hpp"

namespace pellmark {

void checkArgumentSize(const Bytes& data, std::size_t maximumBytes, std::string_view what) {
    if (data.size() > maximumBytes) {
        throw DaemonError::invalidArgument(std::string(what) + " is larger than " + std::to_string(maximumBytes) +
                                           " bytes");
    }
}

std::optional<UUID> parseUUIDArgument(std::string_view text) {
    // A UUID text is 36 characters; anything longer is not one, and is not
    // worth parsing.
    if (text.size() != 36) return std::nullopt;
    return UUID::fromString(text);
}

} // namespace pellmark
