// Binary property-list ("bplist00") form of the value tree: what the
// extension and the daemon exchange (activity batches, rule-set pushes).
// Dates and byte strings are native date and data objects; a date keeps
// every bit of its double. Both ends are ours, so this is a small codec of
// our own rather than a general property-list library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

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

// Called with each element of a top array, its index and the array's
// length.
using ElementHandler = std::function<void(const Value& element, std::size_t index, std::size_t count)>;

// A document whose top object is an array, read as read() reads it but
// handed over one element at a time, each dropped before the next is
// read: a large array never stands in memory as a whole tree, and the
// small trees are made and freed while the memory they use is still
// close at hand. False, with nothing handed over, when the top object is
// no array. What `handle` throws ends the reading.
bool readElements(std::span<const std::uint8_t> bytes, const ElementHandler& handle);

template <class T>
Bytes encode(const T& value) {
    return write(Codable<T>::encode(value));
}

template <class T>
T decode(std::span<const std::uint8_t> bytes) {
    const Value tree = read(bytes);
    return ValueDecoder(tree).decode<T>();
}

// The same as decode<std::vector<T>>, each element decoded as soon as it
// is read (readElements): for large arrays of records. Only the order of
// faults differs: a document with both a malformed object and an element
// that does not decode reports whichever comes first, where decode reports
// the malformed object.
template <class T>
std::vector<T> decodeElements(std::span<const std::uint8_t> bytes) {
    std::vector<T> values;
    const bool isArray = readElements(bytes, [&](const Value& element, std::size_t index, std::size_t count) {
        if (index == 0) values.reserve(count);
        values.push_back(ValueDecoder::element(element, index).decode<T>());
    });
    // Anything else fails as decode fails on it.
    if (!isArray) return decode<std::vector<T>>(bytes);
    return values;
}

} // namespace pellmark::bplist
