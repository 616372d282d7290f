/*
 * Tests the binary property-list reader and writer in bplist: round trips, the exact bytes of each
 * scalar object, the reference and offset widths in the trailer, and the refusal of malformed
 * input. Documents the writer never makes are built byte by byte from a Layout by assemble, which
 * lays out the header, the objects, the offset table and the 32-byte trailer. topObject and
 * trailerOf pick apart what the writer made. expectCorrupted holds each bad document to both
 * bplist::read and decodeElements and requires the same dataCorrupted message from each. Event and
 * its Codable specialisation drive the record tests.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/coding/BinaryPlist.hpp"
#include "foundation/coding/PlistSamples.hpp"
#include "foundation/text/Utf8.hpp"

using namespace pellmark;

namespace {

// A document put together by hand, for layouts our writer never makes.
struct Layout {
    // Raw bytes of each object, placed back to back after the header; with the default table,
    // reference i points at object i.
    std::vector<Bytes> objects;
    // Bytes per offset table entry, written into the trailer as given even when the value is out
    // of range.
    unsigned offsetWidth = 1;
    // Only written into the trailer: references inside the objects must already be encoded at this
    // width.
    unsigned refWidth = 1;
    // Index of the top object in the offset table.
    std::uint64_t top = 0;
    // When empty, the trailer gets the number of offsets actually written.
    std::optional<std::uint64_t> objectCount;
    // When empty, the trailer points at where the table was really put.
    std::optional<std::uint64_t> tableOffset;
    std::vector<std::uint64_t> offsets; // replaces the true ones when given
};

// Appends the low width bytes of v, most significant first: 0x0102 with width 3 gives 00 01 02.
void appendNumber(Bytes& out, std::uint64_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Lays out the header, the objects, the offset table and the trailer: six zero bytes, the two
// widths, then the object count, top index and table offset at eight bytes each. For the one
// object 0x09 that is 8 + 1 + 1 + 32 = 42 bytes.
Bytes assemble(const Layout& layout) {
    Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const Bytes& object : layout.objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    // The override comes after the objects are placed, so the table still starts right after them
    // and only its entries change.
    if (!layout.offsets.empty()) offsets = layout.offsets;
    const std::uint64_t tableOffset = out.size();
    for (const std::uint64_t offset : offsets) appendNumber(out, offset, layout.offsetWidth);
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(layout.offsetWidth));
    out.push_back(static_cast<std::uint8_t>(layout.refWidth));
    appendNumber(out, layout.objectCount.value_or(offsets.size()), 8);
    appendNumber(out, layout.top, 8);
    appendNumber(out, layout.tableOffset.value_or(tableOffset), 8);
    return out;
}

// One object at index 0, with one-byte offsets and references.
Bytes single(Bytes object) {
    return assemble({{std::move(object)}});
}

// The bytes of the top object of a document our writer made with one object.
Bytes topObject(const Bytes& document) {
    // One object means one offset entry, taken to be one byte wide, between the object and the
    // 32-byte trailer; the object runs from the end of the 8-byte header up to it.
    const std::size_t tableOffset = document.size() - 32 - 1;
    return Bytes(document.begin() + 8, document.begin() + static_cast<std::ptrdiff_t>(tableOffset));
}

struct Trailer {
    unsigned offsetWidth;
    unsigned refWidth;
    std::uint64_t objectCount;
};

// Reads the two widths and the big-endian object count from the last 32 bytes; trailer bytes 6 and
// 7 hold the offset and reference widths.
Trailer trailerOf(const Bytes& document) {
    const std::size_t t = document.size() - 32;
    std::uint64_t count = 0;
    for (int i = 0; i < 8; ++i) count = (count << 8) | document[t + 8 + i];
    return {document[t + 6], document[t + 7], count};
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Read whole, and element by element with the same verdict.
void expectCorrupted(const Bytes& document, const std::string& name) {
    // Stays empty if the whole read is accepted, and the element-by-element message is then
    // compared with the empty string.
    std::string wholeFailure;
    try {
        bplist::read(document);
        ADD_FAILURE() << "accepted: " << name;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << name;
        EXPECT_TRUE(std::string_view(error.what()).starts_with("The given data was not a valid property list."))
            << name << ": " << error.what();
        wholeFailure = error.what();
    }
    try {
        // decodeElements must refuse the same document with the same message as the whole read.
        bplist::decodeElements<Value>(document);
        ADD_FAILURE() << "accepted element by element: " << name;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << name;
        EXPECT_EQ(error.what(), wholeFailure) << name;
    }
}

// A record with a UUID, a text, a date and data that may be absent, covering the kinds a plist
// holds natively.
struct Event {
    UUID id;
    std::string targetPath;
    Date timestamp;
    std::optional<Bytes> cdhash;
    bool operator==(const Event&) const = default;
};

} // namespace

template <>
struct pellmark::Codable<Event> {
    // encodeIfPresent leaves cdhash out entirely when it is empty, instead of writing a null.
    static Value encode(const Event& e) {
        return KeyedEncoder()
            .encode("id", e.id)
            .encode("targetPath", e.targetPath)
            .encode("timestamp", e.timestamp)
            .encodeIfPresent("cdhash", e.cdhash)
            .finish();
    }
    static Event decode(const ValueDecoder& d) {
        // decodeIfPresent gives nullopt when cdhash is absent, while the other three keys are
        // required.
        const auto keyed = d.keyed();
        return Event{keyed.decode<UUID>("id"), keyed.decode<std::string>("targetPath"), keyed.decode<Date>("timestamp"),
                     keyed.decodeIfPresent<Bytes>("cdhash")};
    }
};

TEST(BinaryPlistTests, ElementByElementDecodesWhatTheWholeArrayDecodesTo) {
    // Odd i gets a two-byte cdhash and even i none, so the array mixes both shapes of record.
    const auto event = [](int i) {
        return Event{UUID::random(), "/home/a/" + std::to_string(i), Date::fromReference(i),
                     i % 2 ? std::optional<Bytes>(Bytes{1, 2}) : std::nullopt};
    };
    // Zero, one, a few and 300 records, the last being far more objects than one-byte references
    // can name.
    for (const int count : {0, 1, 3, 300}) {
        std::vector<Event> events;
        for (int i = 0; i < count; ++i) events.push_back(event(i));
        const Bytes document = bplist::encode(events);
        EXPECT_EQ(bplist::decodeElements<Event>(document), events) << count;
        EXPECT_EQ(bplist::decodeElements<Event>(document), bplist::decode<std::vector<Event>>(document)) << count;
    }
}

TEST(BinaryPlistTests, ElementByElementFailsAsTheWholeArrayFails) {
    const auto failure = [](const std::function<void()>& decode) {
        try {
            decode();
        } catch (const DecodingError& error) {
            // Kind, path and description are all compared, so the two decoders must fail at the
            // same place with the same words.
            return std::tuple(error.kind(), error.codingPath(), error.debugDescription());
        }
        ADD_FAILURE() << "decoded";
        return std::tuple(DecodingError::Kind::dataCorrupted, CodingPath{}, std::string());
    };
    // good is a valid record; missingPath lacks a required key, so that one failure falls inside
    // an element.
    const Value good = encodeValue(Event{UUID::random(), "/x", Date::fromReference(1), std::nullopt});
    Value missingPath = good;
    missingPath.asDictionary()->erase("targetPath");
    const struct {
        const char* name;
        Value document;
    } cases[] = {
        {"one record, no array", good},
        {"an element without a required key", Value(Array{good, missingPath, good})},
        {"an element that is no record", Value(Array{good, good, Value(7)})},
        {"a text", Value("top")},
    };
    // Each case is written as a plain tree, then decoded both ways as a vector of Event.
    for (const auto& c : cases) {
        const Bytes document = bplist::write(c.document);
        EXPECT_EQ(failure([&] { bplist::decodeElements<Event>(document); }),
                  failure([&] { bplist::decode<std::vector<Event>>(document); }))
            << c.name;
    }
}

TEST(BinaryPlistTests, TreesRoundTripWithKeyOrderKept) {
    Array withNull = *pellmark::testing::activityBatch(3).asArray();
    // A null inside an array must also be written and read back.
    withNull.push_back(Value());
    for (const Value& tree : {pellmark::testing::portableTree(), Value(withNull), Value(42), Value("top")}) {
        EXPECT_EQ(bplist::read(bplist::write(tree)), tree);
    }
}

TEST(BinaryPlistTests, RecordsUseNativeDatesAndDataAndUuidText) {
    // The timestamp is a fraction of a microsecond before the reference date, which a format
    // holding whole microseconds would lose.
    const Event event{UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").value(), "/home/a/.ssh/id_rsa",
                      Date::fromReference(-1.5e-7), Bytes{1, 2, 3}};
    const Bytes document = bplist::encode(event);
    const Value tree = bplist::read(document);
    const Dictionary& fields = *tree.asDictionary();
    // Keys keep their encoding order, so id comes first.
    EXPECT_EQ(fields.entries()[0].first, "id");
    // The UUID is written as upper-case text, not as data.
    EXPECT_EQ(*fields.find("id")->asText(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(fields.find("timestamp")->kind(), Value::Kind::date);
    EXPECT_EQ(fields.find("cdhash")->kind(), Value::Kind::bytes);
    EXPECT_EQ(bplist::decode<Event>(document), event);

    const Event bare{event.id, "/x", Date::fromReference(1), std::nullopt};
    // An absent cdhash leaves no key, and decoding the record without it gives nullopt back.
    EXPECT_FALSE(bplist::read(bplist::encode(bare)).asDictionary()->contains("cdhash"));
    EXPECT_EQ(bplist::decode<Event>(bplist::encode(bare)), bare);
}

TEST(BinaryPlistTests, DatesSurviveToTheLastBit) {
    // Zero, negative zero, subnormals, the next double after 1, large negative intervals, the
    // current time, infinity and NaN.
    const double values[] = {0.0,
                             -0.0,
                             -1.5,
                             -978307200.000001,
                             1e-300,
                             std::numeric_limits<double>::denorm_min(),
                             760000000.123456789,
                             -63114076800.987654321,
                             std::nextafter(1.0, 2.0),
                             Date::now().timeIntervalSinceReferenceDate,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (const double seconds : values) {
        const Bytes document = bplist::encode(Date::fromReference(seconds));
        // 0x33 marks an eight-byte date, whose payload is the double's bit pattern, big-endian.
        Bytes expected{0x33};
        appendNumber(expected, std::bit_cast<std::uint64_t>(seconds), 8);
        EXPECT_EQ(topObject(document), expected) << seconds;
        const Date read = bplist::decode<Date>(document);
        // Comparing bits rather than doubles tells -0.0 from 0.0 and lets NaN match itself.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read.timeIntervalSinceReferenceDate), std::bit_cast<std::uint64_t>(seconds))
            << seconds;
    }
}

// Non-negative integers take the smallest of one, two or four bytes after a 0x1n marker, so 255
// fits 10 FF while 256 needs 11 01 00; 2^32 and the negatives here take eight. ASCII text is 0x5n
// with its length in the low nibble, and 15 no longer fits, so 5F is followed by the integer
// object 10 0F. Other text is UTF-16 big-endian under 0x6n, counted in code units: é is one unit,
// the emoji a surrogate pair, and each stray byte becomes 0xDC00 plus the byte, as in DCE2 and
// DC82.
TEST(BinaryPlistTests, ScalarsTakeTheirExpectedForm) {
    const struct {
        Value value;
        Bytes object;
    } cases[] = {
        {Value(0), {0x10, 0x00}},
        {Value(255), {0x10, 0xFF}},
        {Value(256), {0x11, 0x01, 0x00}},
        {Value(65536), {0x12, 0x00, 0x01, 0x00, 0x00}},
        {Value(std::int64_t{1} << 32), {0x13, 0, 0, 0, 1, 0, 0, 0, 0}},
        {Value(-1), {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {Value(std::numeric_limits<std::int64_t>::min()), {0x13, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {Value(1.0), {0x23, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {Value(true), {0x09}},
        {Value(false), {0x08}},
        {Value(), {0x00}},
        {Value("ab"), {0x52, 'a', 'b'}},
        {Value(std::string(15, 'a')), [] {
             Bytes b{0x5F, 0x10, 0x0F};
             b.insert(b.end(), 15, 'a');
             return b;
         }()},
        {Value("\xC3\xA9"), {0x61, 0x00, 0xE9}},
        {Value("\xF0\x9F\x98\x80"), {0x62, 0xD8, 0x3D, 0xDE, 0x00}},
        // A byte that is not UTF-8 travels as a lone surrogate and comes
        // back as the same byte: both ends are ours, and two file names
        // must not become one on the way.
        {Value("a\xFF"), {0x62, 0x00, 'a', 0xDC, 0xFF}},
        {Value("\xC3\xA9\xE2\x82"), {0x63, 0x00, 0xE9, 0xDC, 0xE2, 0xDC, 0x82}},
        {Value(Bytes{9, 8}), {0x42, 9, 8}},
    };
    for (const auto& c : cases) {
        const Bytes document = bplist::write(c.value);
        EXPECT_EQ(topObject(document), c.object);
        EXPECT_EQ(bplist::read(document), c.value);
        // Each scalar is the whole document, a single object.
        EXPECT_EQ(trailerOf(document).objectCount, 1u);
    }
}

TEST(BinaryPlistTests, RepeatedKeysAreWrittenOnce) {
    Array records;
    for (int i = 0; i < 3; ++i) {
        Dictionary record;
        record.set("k", Value("v"));
        records.push_back(Value(record));
    }
    // One array, three dictionaries, one key and three values.
    const Bytes document = bplist::write(Value(records));
    EXPECT_EQ(trailerOf(document).objectCount, 8u);
    EXPECT_EQ(bplist::read(document), Value(records));
}

TEST(BinaryPlistTests, ReferenceAndOffsetWidthsGrowWithTheDocument) {
    // Distinct values, so nothing is shared and the object count is the element count plus the
    // array; values from 1000 up take two bytes, and four bytes above 65535.
    const auto distinctIntegers = [](int count) {
        Array values;
        for (int i = 0; i < count; ++i) values.emplace_back(1000 + i);
        return Value(values);
    };
    // The expected reference width follows the object count: 254 integers and the array make 255
    // objects, which one byte can hold, but 255 integers make 256. At three bytes each, 254
    // integers already push offsets past 255. 70000 integers pass 65535 in both objects and bytes,
    // and four bytes are expected, not three. The last case has three objects but puts the text
    // past 70000 bytes, so only the offsets widen.
    const struct {
        Value tree;
        unsigned refWidth;
        unsigned offsetWidth;
    } cases[] = {
        {distinctIntegers(254), 1, 2},
        {distinctIntegers(255), 2, 2},
        {distinctIntegers(70000), 4, 4},
        {Value(Array{Value(Bytes(70000, 1)), Value("after")}), 1, 4},
    };
    for (const auto& c : cases) {
        const Bytes document = bplist::write(c.tree);
        EXPECT_EQ(trailerOf(document).refWidth, c.refWidth);
        EXPECT_EQ(trailerOf(document).offsetWidth, c.offsetWidth);
        EXPECT_EQ(bplist::read(document), c.tree);
    }
}

TEST(BinaryPlistTests, ReadsEveryLegalFormOfItsValues) {
    // A 0x14 integer: sixteen bytes, high half then low half, big-endian.
    const auto sixteenBytes = [](std::uint64_t high, std::uint64_t low) {
        Bytes b{0x14};
        appendNumber(b, high, 8);
        appendNumber(b, low, 8);
        return b;
    };
    // Data of 16 bytes: the 0xF nibble says a count follows, here the integer object 10 10.
    Bytes longData{0x4F, 0x10, 0x10};
    longData.insert(longData.end(), 16, 7);
    // One-, two- and four-byte integers read as unsigned and eight-byte ones as signed; a
    // sixteen-byte integer is accepted when its high half only sign-extends the low, so ~0 over ~1
    // is -2. 0x22 is a four-byte float, 3FC00000 being 1.5. In the repeated-key case D3 has keys
    // a, b, a over values 1, 2, 3, so a keeps its first place but takes 3.
    const struct {
        const char* name;
        Bytes document;
        Value expected;
    } cases[] = {
        {"1-byte integer is unsigned", single({0x10, 0xFF}), Value(255)},
        {"2-byte integer is unsigned", single({0x11, 0xFF, 0xFF}), Value(65535)},
        {"4-byte integer is unsigned", single({0x12, 0xFF, 0xFF, 0xFF, 0xFF}), Value(4294967295LL)},
        {"8-byte integer is signed", single({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), Value(-2)},
        {"16-byte positive", single(sixteenBytes(0, 7)), Value(7)},
        {"16-byte negative", single(sixteenBytes(~0ULL, ~1ULL)), Value(-2)},
        {"4-byte real", single({0x22, 0x3F, 0xC0, 0x00, 0x00}), Value(1.5)},
        {"null", single({0x00}), Value()},
        {"count in an integer object", single(longData), Value(Bytes(16, 7))},
        {"surrogate pair", single({0x62, 0xD8, 0x3D, 0xDE, 0x00}), Value("\xF0\x9F\x98\x80")},
        {"3-byte offsets", assemble({.objects = {{0x09}}, .offsetWidth = 3}), Value(true)},
        {"shared text", assemble({{{0xA2, 1, 1}, {0x51, 'a'}}}), Value(Array{Value("a"), Value("a")})},
        {"repeated key: first place, last value", assemble({{{0xD3, 1, 2, 1, 3, 4, 5}, {0x51, 'a'}, {0x51, 'b'},
                                                            {0x10, 1}, {0x10, 2}, {0x10, 3}}}),
         [] {
             Dictionary d;
             d.set("a", Value(3));
             d.set("b", Value(2));
             return Value(d);
         }()},
    };
    for (const auto& c : cases) {
        try {
            // The try reports a refusal with the case name attached.
            EXPECT_EQ(bplist::read(c.document), c.expected) << c.name;
        } catch (const DecodingError& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

TEST(BinaryPlistTests, MalformedDocumentsAreDataCorrupted) {
    // 42 bytes: header, one true object, a one-byte table and the trailer; valid.size() - 26 and -
    // 25 are the trailer's two width bytes.
    const Bytes valid = single({0x09});
    const auto withByte = [](Bytes document, std::size_t index, std::uint8_t value) {
        document[index] = value;
        return document;
    };
    // 600 arrays, each holding the next by a two-byte reference and ending in true: no cycle, but
    // nested 600 deep.
    std::vector<Bytes> deep;
    for (std::uint64_t i = 0; i < 600; ++i) deep.push_back({0xA1, static_cast<std::uint8_t>((i + 1) >> 8),
                                                            static_cast<std::uint8_t>(i + 1)});
    deep.push_back({0x09});
    // 40 arrays, each holding the next one twice: a small document whose expanded tree has 2^40
    // leaves.
    std::vector<Bytes> doubling;
    for (std::uint8_t i = 0; i < 40; ++i) doubling.push_back({0xA2, static_cast<std::uint8_t>(i + 1),
                                                              static_cast<std::uint8_t>(i + 1)});
    doubling.push_back({0x09});
    // One 64 KiB text referenced 2000 times: 125 MiB from a 66 KiB document.
    Bytes bigText{0x5F, 0x12, 0x00, 0x01, 0x00, 0x00};
    bigText.insert(bigText.end(), 65536, 'x');
    // An array with the extended count 0x07D0 = 2000 whose references all point at object 1, the
    // text, which starts past offset 255.
    Bytes manyRefs{0xAF, 0x11, 0x07, 0xD0};
    manyRefs.insert(manyRefs.end(), 2000, 1);

    // The count cases put extended counts after a 0xF nibble: 2^40 array elements, 2^62 data
    // bytes, -1 for a text, and a UTF-16 count of 0x8000000000000001 whose byte length, doubled,
    // wraps to 2 and matches the two bytes after it. A sixteen-byte integer fails when its high
    // half is not the sign extension of the low. 0xDC7F sits just below the range used for escaped
    // bytes, so it is a lone surrogate like any other.
    const struct {
        const char* name;
        Bytes document;
    } cases[] = {
        {"empty", {}},
        {"header only", bytesOf("bplist00")},
        {"wrong version", withByte(valid, 7, '1')},
        {"wrong magic", withByte(valid, 0, 'x')},
        {"offset width 0", assemble({.objects = {{0x09}}, .offsetWidth = 0})},
        {"offset width 9", withByte(valid, valid.size() - 26, 9)},
        {"reference width 0", withByte(valid, valid.size() - 25, 0)},
        {"no objects", assemble({.objects = {{0x09}}, .objectCount = 0})},
        {"top out of range", assemble({.objects = {{0x09}}, .top = 1})},
        {"huge object count", assemble({.objects = {{0x09}}, .objectCount = 1ULL << 62})},
        {"table past the end", assemble({.objects = {{0x09}}, .tableOffset = 1000})},
        {"table in the header", assemble({.objects = {{0x09}}, .tableOffset = 3})},
        {"offset into the header", assemble({.objects = {{0x09}}, .offsets = {2}})},
        {"offset into the table", assemble({.objects = {{0x09}}, .offsets = {9}})},
        {"reference out of range", single({0xA1, 0x05})},
        {"array holds itself", single({0xA1, 0x00})},
        {"two arrays hold each other", assemble({{{0xA1, 1}, {0xA1, 0}}})},
        {"dictionary holds itself", assemble({{{0xD1, 1, 0}, {0x51, 'k'}}})},
        {"nesting 600 deep", assemble({.objects = deep, .offsetWidth = 2, .refWidth = 2})},
        {"doubling shared arrays", assemble({doubling})},
        {"one text shared 2000 times", assemble({.objects = {manyRefs, bigText}, .offsetWidth = 4})},
        {"array count past the end", single({0xAF, 0x13, 0, 0, 1, 0, 0, 0, 0, 0})},
        {"data count past the end", single({0x4F, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0})},
        {"negative count", single({0x5F, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"UTF-16 count past the end", single({0x6F, 0x13, 0x80, 0, 0, 0, 0, 0, 0, 1, 0, 'a'})},
        {"text shorter than its count", single({0x55, 'a', 'b'})},
        {"count is not an integer", single({0xAF, 0x51, 'a'})},
        {"count integer of 16 bytes", single({0xAF, 0x14, 0, 0})},
        {"integer cut short", single({0x13, 0, 0})},
        {"integer of 32 bytes", single({0x15, 0, 0, 0, 0})},
        {"16-byte integer too large", single({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"16-byte integer too small", single({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
                                              0, 0})},
        {"2-byte real", single({0x21, 0, 0})},
        {"real cut short", single({0x23, 0, 0})},
        {"4-byte date", single({0x32, 0, 0, 0, 0})},
        {"ASCII text with a high byte", single({0x51, 0x80})},
        {"lone high surrogate", single({0x61, 0xD8, 0x00})},
        {"lone low surrogate", single({0x61, 0xDC, 0x00})},
        {"lone low surrogate just below the escaped bytes", single({0x61, 0xDC, 0x7F})},
        {"high surrogate before a letter", single({0x62, 0xD8, 0x00, 0x00, 'a'})},
        {"UID", single({0x80, 0x01})},
        {"set", single({0xC0})},
        {"fill byte", single({0x0F})},
        {"unknown type", single({0x70})},
        {"dictionary key is an integer", assemble({{{0xD1, 1, 1}, {0x10, 1}}})},
        {"dictionary key is data", assemble({{{0xD1, 1, 1}, {0x41, 'k'}}})},
    };
    for (const auto& c : cases) expectCorrupted(c.document, c.name);
}

TEST(BinaryPlistTests, EveryTruncationOfADocumentIsRefused) {
    // Every prefix, from empty up to one byte short, must be refused with the same message both
    // ways.
    const Bytes document = bplist::write(pellmark::testing::activityBatch(2));
    for (std::size_t length = 0; length < document.size(); ++length) {
        expectCorrupted(Bytes(document.begin(), document.begin() + static_cast<std::ptrdiff_t>(length)),
                        "first " + std::to_string(length) + " bytes");
    }
}
