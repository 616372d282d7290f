// Reading the arguments of the application's requests, with the caps that
// keep one request from holding the daemon's memory or time: JSON records
// decoded from data of bounded size, texts of bounded length, identifiers
// as UUID text. Every refusal is a DaemonError invalidArgument with a text
// that says what was wrong.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/DaemonError.hpp"
#include "foundation/coding/JsonCoding.hpp"
#include "foundation/coding/UUID.hpp"

namespace pellmark {

// Throws DaemonError::invalidArgument when the data is over `maximumBytes`.
void checkArgumentSize(const Bytes& data, std::size_t maximumBytes, std::string_view what);

// The JSON document in the data; throws DecodingError when it is not one of
// the type, and invalidArgument when the data is over the cap.
template <class T>
T decodeArgument(const Bytes& data, std::size_t maximumBytes, std::string_view what) {
    checkArgumentSize(data, maximumBytes, what);
    return json::decode<T>(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

template <class T>
Bytes encodeReply(const T& value) {
    const std::string text = json::encode(value);
    return Bytes(text.begin(), text.end());
}

std::optional<UUID> parseUUIDArgument(std::string_view text);

} // namespace pellmark
