// Binary property lists into value trees: what every IPC frame and every
// payload inside one goes through first.
#include <cstddef>
#include <cstdint>

#include "foundation/coding/BinaryPlist.hpp"
#include "fuzz/FuzzCheck.hpp"

using namespace pellmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Value value;
    try {
        value = bplist::read({data, size});
    } catch (const DecodingError&) {
        return 0;
    }
    // Whatever was read writes again, and what is written is a fixed point:
    // read back and written once more it gives the same bytes. (Bytes, not
    // trees, are compared: a NaN real is not equal to itself.)
    const Bytes written = bplist::write(value);
    const Bytes rewritten = bplist::write(bplist::read(written));
    fuzz::check(rewritten == written, "a written property list reads back as itself");
    return 0;
}
