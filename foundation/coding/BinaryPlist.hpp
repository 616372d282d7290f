// Binary property-list ("bplist00") form of the value tree: what the
// extension and the daemon exchange (activity batches, rule-set pushes).
// Dates and byte strings are native date and data objects; a date keeps
// every bit of its double. Both ends are ours, so this is a small codec of
// our own rather than a general property-list library.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Value.hpp"

namespace pellmark::bplist {

// Never fails. Text that is ASCII is written as ASCII, any other text as
// UTF-16, in which a byte that is not UTF-8 travels as a lone surrogate
// (appendUtf16KeepingInvalidBytes) and is read back as that byte: file
// names cross between the extension and the daemon as the bytes they are,
// and two of them never become one on the way. Equal dictionary keys are
// written once. Null is written as the format's null marker, which only our own
// reader accepts; records never write null (absent optionals leave their key
// out).
Bytes write(const Value& value);

// Strict about structure and safe on hostile input: anything malformed,
// truncated, cyclic, nested deeper than 512 levels or expanding far beyond
// its own size throws DecodingError (dataCorrupted) and nothing else.
// Dictionary keys repeated inside one dictionary behave like repeated
// Dictionary::set: the last value wins.
Value read(std::span<const std::uint8_t> bytes);

template <class T>
Bytes encode(const T& value) {
    return write(Codable<T>::encode(value));
}

template <class T>
T decode(std::span<const std::uint8_t> bytes) {
    const Value tree = read(bytes);
    return ValueDecoder(tree).decode<T>();
}

} // namespace pellmark::bplist
