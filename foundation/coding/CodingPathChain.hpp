// The coding path of a decoder, kept as steps and spelled out only when an
// error reports it. Decoding a large tree asks for a decoder at every key
// and element; copying the whole path into each of them was most of the
// work of decoding.
//
// A step is a key, seen in the tree being decoded (which outlives every
// decoder of it), or an element's index. The last few steps live in the
// chain itself, so that a decoder of a shallow tree is made without an
// allocation; deeper ones go into links shared by the decoders below them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/coding/DecodingError.hpp"

namespace pellmark {

class CodingPathChain {
public:
    // The top of the tree.
    CodingPathChain() = default;
    // Below a path given as it is.
    explicit CodingPathChain(CodingPath start);

    // One step down. `key` must stay valid as long as the chain.
    CodingPathChain key(std::string_view key) const;
    CodingPathChain index(std::size_t index) const;

    CodingPath path() const;

private:
    // A key's text, or no text and an element's index.
    struct Step {
        const char* key;
        std::size_t sizeOrIndex;
    };
    static constexpr std::size_t stepsInPlace = 4;
    struct Steps {
        std::array<Step, stepsInPlace> steps;
        std::uint8_t count = 0;
    };
    struct Link {
        std::shared_ptr<const Link> above;
        Steps steps;
        // Set only at the top of a chain made from a given path.
        CodingPath start;
    };

    CodingPathChain down(Step step) const;

    std::shared_ptr<const Link> above_;
    Steps last_;
};

} // namespace pellmark
