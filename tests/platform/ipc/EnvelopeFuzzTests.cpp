// A small generator-driven fuzzer for envelope decoding: random envelopes
// (right and wrong kinds of value under every key, random argument slots,
// descriptors of the right and the wrong type, attachments) are decoded against every
// selector of the test interfaces. Decoding must end in arguments or in
// IpcProtocolError, nothing else; under the sanitizers this also catches
// bad reads and leaked descriptors. The seed is fixed, so a failure repeats.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include <sys/socket.h>
#include <unistd.h>

#include "foundation/coding/BinaryPlist.hpp"
#include "platform/ipc/Envelope.hpp"
#include "platform/ipc/TestService.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

class EnvelopeGenerator {
public:
    // The same seed always gives the same sequence of envelopes.
    explicit EnvelopeGenerator(std::uint64_t seed) : random_(seed) {}

    // bound must not be zero.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(random_() % bound); }

    Value anyValue(int depth = 0) {
        // Past depth 2 only the first seven, scalar choices remain, so nesting stops at three
        // levels of arrays or dictionaries.
        switch (below(depth > 2 ? 7 : 9)) {
        case 0: return Value();
        case 1: return Value(below(2) == 0);
        // Shifting a random 64-bit value right by 0 to 63 places spreads the results over every
        // magnitude, and an arithmetic shift keeps the sign.
        case 2: return Value(static_cast<std::int64_t>(random_()) >> below(64));
        case 3: return Value(0.5);
        case 4: return Value(std::string(below(4), 'a'));
        case 5: return Value(Bytes(below(4), 7));
        case 6: return Value(Date::fromReference(1.0));
        case 7: {
            Array elements;
            for (std::size_t i = below(3); i > 0; --i) elements.push_back(anyValue(depth + 1));
            return Value(std::move(elements));
        }
        default: {
            Dictionary entries;
            entries.set("k", anyValue(depth + 1));
            return Value(std::move(entries));
        }
        }
    }

    // Mostly plausible values for each key, sometimes anything at all.
    Value pick(std::initializer_list<Value> plausible) {
        // One time in five the plausible values are set aside for any value at all.
        if (below(5) == 0) return anyValue();
        return *(plausible.begin() + static_cast<std::ptrdiff_t>(below(plausible.size())));
    }

    Value envelope() {
        Dictionary result;
        const auto maybe = [&](const char* key, std::initializer_list<Value> plausible) {
            // Each key is left out one time in six, so envelopes missing any field are tried too.
            if (below(6) != 0) result.set(key, pick(plausible));
        };
        maybe("kind", {"call", "oneway", "reply", "accept", "shout"});
        maybe("id", {1, 2, 0, -1, std::int64_t{1} << 62});
        maybe("selector", {"echo:", "record:index:", "registerEndpoint:", "greet:", "nope"});
        maybe("descriptors", {0, 1, 2, -1, 65});
        if (below(8) == 0) result.set("error", pick({"failed"}));
        // Arguments are present seven times in eight, with up to three slots. One slot in six is
        // an arbitrary value rather than an array.
        if (below(8) != 0) {
            Array slots;
            for (std::size_t i = below(4); i > 0; --i) {
                if (below(6) == 0) {
                    slots.push_back(anyValue());
                    continue;
                }
                Array slot;
                for (std::size_t j = below(3); j > 0; --j) {
                    // The choices include bytes, text, small numbers, -1, 4294967296 (one past the
                    // 32-bit unsigned range), a boolean and a dictionary.
                    slot.push_back(pick({Value(Bytes{1, 2}), Value("text"), Value(0), Value(1), Value(4294967296),
                                         Value(-1), Value(true), Value(Dictionary{})}));
                }
                slots.push_back(Value(std::move(slot)));
            }
            result.set("arguments", std::move(slots));
        }
        return Value(std::move(result));
    }

    // Descriptors as a frame might carry them: endpoint sockets, or not.
    std::vector<FileDescriptor> descriptors() {
        std::vector<FileDescriptor> result;
        for (std::size_t i = below(3); i > 0; --i) {
            int pair[2];
            // Socket pairs of SOCK_SEQPACKET or SOCK_STREAM type are chosen at random, so the
            // descriptors are sometimes of the wrong type. Only one end is kept. A failed
            // socketpair just yields one descriptor fewer.
            const int type = below(2) == 0 ? SOCK_SEQPACKET : SOCK_STREAM;
            if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair) != 0) continue;
            ::close(pair[1]);
            result.emplace_back(pair[0]);
        }
        return result;
    }

    // Attachments as a frame might carry them.
    std::vector<Bytes> attachments() {
        std::vector<Bytes> result;
        // Gives up to two attachments, each 0 to 2 bytes long and filled with its loop counter.
        for (std::size_t i = below(3); i > 0; --i) result.emplace_back(below(3), static_cast<std::uint8_t>(i));
        return result;
    }

private:
    std::mt19937_64 random_;
};

TEST(EnvelopeFuzzTest, DecodingEndsInArgumentsOrAProtocolError) {
    EnvelopeGenerator generator(0x7011A4E);
    std::vector<const SelectorDescription*> selectors;
    for (const auto* interface : {&serviceInterface(), &callbackInterface()}) {
        for (const auto& selector : interface->selectors()) selectors.push_back(&selector);
    }
    std::size_t decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        // Through the wire form, as a frame would arrive.
        Value envelope = bplist::read(bplist::write(generator.envelope()));
        try {
            EnvelopeHeader header = decodeEnvelopeHeader(envelope);
            // An envelope without argument slots has nothing left to decode against.
            if (header.argumentSlots == nullptr) continue;
            for (const auto* selector : selectors) {
                for (const auto* descriptions : {&selector->arguments, &selector->replyArguments}) {
                    // decodeArguments is handed the slots, descriptors and attachments as
                    // modifiable lvalues. Each attempt gets its own copy, so one attempt cannot
                    // affect the next.
                    Array slots = *header.argumentSlots;
                    auto descriptors = generator.descriptors();
                    auto attachments = generator.attachments();
                    try {
                        const IpcArguments arguments = decodeArguments(slots, *descriptions, descriptors, attachments);
                        // Arguments that decode must also match their description. Only
                        // IpcProtocolError is caught, so any other exception fails the test.
                        EXPECT_TRUE(argumentMismatch(arguments, *descriptions).empty()) << "round " << round;
                        ++decoded;
                    } catch (const IpcProtocolError&) {
                    }
                }
            }
        } catch (const IpcProtocolError&) {
        }
    }
    // The generator must reach the successful paths too, or it proves little.
    EXPECT_GT(decoded, 100u);
}

// Data travels beside the envelope; each data argument names its
// attachment, and no attachment serves two arguments.
TEST(EnvelopeTest, DataArgumentsNameTheirAttachments) {
    // The true on each description lets that argument be absent, as the "absent beside empty" case
    // relies on.
    const std::vector<ArgumentDescription> descriptions = {{ArgumentKind::data, true}, {ArgumentKind::data, true}};
    const std::vector<Bytes> attachments = {Bytes{1, 2}, Bytes{}};
    // A slot is an array: one value for a present argument, none for an absent one.
    const auto slot = [](Value value) { return Value(Array{std::move(value)}); };
    const Value absent(Array{});
    const struct Case {
        const char* name;
        Array slots;
        std::optional<IpcArguments> expected; // nullopt: refused
    } cases[] = {
        {"each its own", {slot(0), slot(1)}, IpcArguments{IpcArgument::data({1, 2}), IpcArgument::data({})}},
        {"in another order", {slot(1), slot(0)}, IpcArguments{IpcArgument::data({}), IpcArgument::data({1, 2})}},
        {"absent beside empty", {absent, slot(1)}, IpcArguments{IpcArgument::absent(), IpcArgument::data({})}},
        {"one attachment twice", {slot(0), slot(0)}, std::nullopt},
        {"past the attachments", {slot(0), slot(2)}, std::nullopt},
        {"a negative index", {slot(-1), absent}, std::nullopt},
        {"the bytes themselves", {slot(Bytes{1, 2}), absent}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, since decoding is handed them as modifiable lvalues.
        Array slots = c.slots;
        std::vector<FileDescriptor> descriptors;
        std::vector<Bytes> frameAttachments = attachments;
        // A case with an expected result must decode to exactly that. Any other case must throw
        // IpcProtocolError.
        if (c.expected) {
            EXPECT_EQ(decodeArguments(slots, descriptions, descriptors, frameAttachments), *c.expected);
        } else {
            EXPECT_THROW(decodeArguments(slots, descriptions, descriptors, frameAttachments), IpcProtocolError);
        }
    }
}

TEST(EnvelopeTest, EncodingMovesDataIntoAttachments) {
    // Holds two data arguments, an absent one and a text one.
    IpcArguments arguments = {IpcArgument::data({5}), IpcArgument::absent(), IpcArgument::text("t"),
                              IpcArgument::data({})};
    std::vector<IpcEndpoint> endpoints;
    std::vector<Bytes> attachments;
    Value envelope = bplist::read(bplist::write(
        encodeEnvelope(EnvelopeKind::oneWay, 0, "s", std::move(arguments), endpoints, attachments)));
    // Only the data arguments go to attachments, in the order they appear. The empty one is kept
    // as an empty attachment, while the absent and text arguments stay in the envelope.
    EXPECT_EQ(attachments, (std::vector<Bytes>{{5}, {}}));
    EnvelopeHeader header = decodeEnvelopeHeader(envelope);
    ASSERT_NE(header.argumentSlots, nullptr);
    const std::vector<ArgumentDescription> descriptions = {
        {ArgumentKind::data}, {ArgumentKind::data, true}, {ArgumentKind::text}, {ArgumentKind::data}};
    std::vector<FileDescriptor> descriptors;
    // Decoding against the same attachments gives back every argument in its place.
    EXPECT_EQ(decodeArguments(*header.argumentSlots, descriptions, descriptors, attachments),
              (IpcArguments{IpcArgument::data({5}), IpcArgument::absent(), IpcArgument::text("t"), IpcArgument::data({})}));
}

} // namespace
