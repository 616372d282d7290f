// A small mutation fuzzer for the property-list reader: valid documents are
// damaged in the ways storage and transport damage data (bit flips, cuts,
// shifted bytes, wild offsets and counts) and the reader must either decode
// them or throw DecodingError. Under AddressSanitizer and
// UndefinedBehaviorSanitizer this also finds reads out of bounds, overflows
// and leaks. The seed is fixed, so a failure repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/coding/BinaryPlist.hpp"
#include "foundation/coding/PlistSamples.hpp"

using namespace pellmark;

namespace {

std::vector<Bytes> seedDocuments() {
    Array numbers;
    for (int i = 0; i < 300; ++i) numbers.push_back(Value(i * 70001 - 5000000));
    Value nested(Array{Value(1.5)});
    for (int i = 0; i < 20; ++i) nested = Value(Array{nested, Value("level")});
    Dictionary mixed;
    mixed.set("\xE6\x97\xA5\xE6\x9C\xAC", Value("\xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9"));
    mixed.set("null", Value());
    mixed.set("data", Value(Bytes(40, 0x5A)));
    mixed.set("dates", Value(Array{Value(Date::fromReference(-1.25)), Value(Date::fromReference(1e9))}));
    return {bplist::write(pellmark::testing::activityBatch(3)), bplist::write(pellmark::testing::portableTree()),
            bplist::write(Value(numbers)), bplist::write(nested), bplist::write(Value(mixed))};
}

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(random_() % bound); }

    void mutate(Bytes& document) {
        static constexpr std::array<std::uint8_t, 16> interesting{0x00, 0x01, 0x0F, 0x10, 0x13, 0x14, 0x4F, 0x5F,
                                                                  0x6F, 0x7F, 0x80, 0xAF, 0xD8, 0xDC, 0xDF, 0xFF};
        if (document.empty()) return;
        switch (below(7)) {
        case 0: document[below(document.size())] ^= static_cast<std::uint8_t>(1u << below(8)); break;
        case 1: document[below(document.size())] = interesting[below(interesting.size())]; break;
        case 2: document.resize(below(document.size())); break;
        case 3: // one byte more or fewer somewhere: everything behind it shifts
            if (below(2) == 0) {
                document.insert(document.begin() + static_cast<std::ptrdiff_t>(below(document.size())),
                                static_cast<std::uint8_t>(random_()));
            } else {
                document.erase(document.begin() + static_cast<std::ptrdiff_t>(below(document.size())));
            }
            break;
        case 4: { // a run of bytes copied over another place
            const std::size_t from = below(document.size());
            const std::size_t to = below(document.size());
            const std::size_t length = std::min({below(16) + 1, document.size() - from, document.size() - to});
            std::copy_n(Bytes(document.begin() + static_cast<std::ptrdiff_t>(from),
                              document.begin() + static_cast<std::ptrdiff_t>(from + length))
                            .begin(),
                        length, document.begin() + static_cast<std::ptrdiff_t>(to));
            break;
        }
        case 5: // a trailer field or offset-table entry near the end
            writeNumber(document, document.size() - std::min(document.size(), below(64) + 1));
            break;
        default: writeNumber(document, below(document.size())); break;
        }
    }

private:
    // A big-endian number of 1, 2, 4 or 8 bytes: small, near the document's
    // size, or anything at all.
    void writeNumber(Bytes& document, std::size_t position) {
        const unsigned width = 1u << below(4);
        std::uint64_t value = random_();
        if (below(3) == 0) value = below(16);
        else if (below(2) == 0) value = document.size() - below(64);
        for (unsigned i = 0; i < width && position + i < document.size(); ++i) {
            document[position + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
        }
    }

    std::mt19937_64 random_;
};

std::string hex(const Bytes& bytes) {
    std::ostringstream out;
    out << std::hex;
    for (const std::uint8_t b : bytes) out << (b < 16 ? "0" : "") << int(b);
    return out.str();
}

// Elements compared by their written form, as NaN never equals itself.
std::string hexOfElements(const std::vector<Value>& elements) { return hex(bplist::write(Value(Array(elements)))); }

} // namespace

TEST(BinaryPlistFuzzTests, DamagedDocumentsDecodeOrFailCleanly) {
    const std::vector<Bytes> seeds = seedDocuments();
    Mutator mutator(0x5EED'B915'7000ULL);
    int accepted = 0;
    int refused = 0;
    for (int iteration = 0; iteration < 30000; ++iteration) {
        Bytes document = seeds[mutator.below(seeds.size())];
        const std::size_t mutations = 1 + mutator.below(4);
        for (std::size_t i = 0; i < mutations; ++i) mutator.mutate(document);
        // Read element by element, the document gives the same elements or
        // the same failure as read whole.
        std::string elementsRead;
        try {
            elementsRead = hexOfElements(bplist::decodeElements<Value>(document));
        } catch (const DecodingError& error) {
            elementsRead = error.what();
        }
        try {
            const Value tree = bplist::read(document);
            ++accepted;
            // Whatever was accepted is a tree the writer can write and the
            // reader read back; bytes are compared, as NaN never equals itself.
            const Bytes written = bplist::write(tree);
            ASSERT_EQ(bplist::write(bplist::read(written)), written) << hex(document);
            std::string wholeRead;
            try {
                wholeRead = hexOfElements(decodeValue<std::vector<Value>>(tree));
            } catch (const DecodingError& error) {
                wholeRead = error.what();
            }
            ASSERT_EQ(elementsRead, wholeRead) << hex(document);
        } catch (const DecodingError& error) {
            ++refused;
            ASSERT_EQ(elementsRead, error.what()) << hex(document);
        } catch (const std::exception& error) {
            FAIL() << "iteration " << iteration << ": " << error.what() << " for " << hex(document);
        }
    }
    // The damage must leave some documents readable, or only the first
    // checks of the reader would ever run.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 1000);
}
