// The coding path of a decoder, kept as a chain of steps up to the top of
// the tree and spelled out only when an error reports it. Decoding a large
// tree asks for a decoder at every key and element; copying the whole path
// into each of them was most of the work of decoding.
//
// A step is a key, seen in the tree being decoded (which outlives every
// decoder of it), or an element's index. Steps above the last are shared
// by the decoders below them.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <variant>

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
    // The same path with its last step shared, so that every step down
    // from it costs no allocation; done once for a dictionary or an array
    // whose members are about to be decoded.
    CodingPathChain shared() const;

    CodingPath path() const;

private:
    using Step = std::variant<std::monostate, std::string_view, std::size_t>;
    struct Link {
        std::shared_ptr<const Link> above;
        Step step;
        // Set only at the top of a chain made from a given path.
        CodingPath start;
    };

    CodingPathChain(std::shared_ptr<const Link> above, Step last) : above_(std::move(above)), last_(last) {}

    std::shared_ptr<const Link> above_;
    Step last_;
};

} // namespace pellmark
