// JSON form of the value tree. Dates become seconds since the reference
// date, byte strings Base64 text; reading gives numbers, so typed decoders
// turn them back into dates and bytes (see ValueDecoder).
#pragma once

#include <string>
#include <string_view>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Value.hpp"

namespace pellmark::json {

struct WriteOptions {
    enum class DateForm {
        // Seconds, with fraction, since 2001-01-01 00:00:00 UTC.
        secondsSinceReferenceDate,
        // Internet date-time in UTC without fractional seconds, the
        // fraction dropped: "2024-05-01T12:30:00Z".
        iso8601,
    };

    // Keys of every object in byte order instead of insertion order.
    bool sortedKeys = false;
    // "/" written as "\/".
    bool escapeSlashes = false;
    // Two-space indentation, "key" : value.
    bool prettyPrinted = false;
    DateForm dateForm = DateForm::secondsSinceReferenceDate;
};

// Never fails for text: ill-formed UTF-8 is written as U+FFFD. Throws
// std::invalid_argument for a non-finite real or date, which JSON cannot
// hold, and for a date whose year an internet date-time cannot hold.
std::string write(const Value& value, const WriteOptions& options = {});

// Throws DecodingError (dataCorrupted) for text that is not JSON, or that
// nests a value inside more than 512 arrays and objects. Takes time in
// proportion to the text, however many keys an object has.
Value read(std::string_view text);

template <class T>
std::string encode(const T& value, const WriteOptions& options = {}) {
    return write(Codable<T>::encode(value), options);
}

template <class T>
T decode(std::string_view text) {
    const Value tree = read(text);
    return ValueDecoder(tree).decode<T>();
}

} // namespace pellmark::json
