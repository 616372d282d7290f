/*
 * Checks the JSON coder end to end. json::write turns a Value tree into text under WriteOptions,
 * which set key order, slash escaping and date form. json::read parses text back into a tree and
 * throws DecodingError on anything it refuses. json::encode and json::decode carry typed values
 * such as Date and Bytes through the same text. Most cases send the shared tree from sample()
 * through write and read, so output format, round trips and rejection rules are pinned to exact
 * strings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "foundation/coding/JsonCoding.hpp"

using namespace pellmark;

namespace {

// The nested keys go in as z then a, so default output shows insertion order and sorted output
// shows a before z. The text holds a slash, quotes, a newline and the control byte 0x01, one for
// each escaping rule. 3.0 checks how a whole real is written.
Dictionary sample() {
    Dictionary nested;
    nested.set("z", Value(1));
    nested.set("a", Value(true));
    Dictionary d;
    d.set("text", Value("a/\"b\"\n\x01"));
    d.set("number", Value(-42));
    d.set("real", Value(0.1));
    d.set("whole", Value(3.0));
    d.set("list", Value(Array{Value(), Value(false)}));
    d.set("nested", Value(nested));
    return d;
}

} // namespace

// The whole real 3.0 is written as 3.0, not 3, which is what lets it read back as a real in the
// round-trip test.
TEST(JsonCodingTests, WritesKeysInInsertionOrderAndEscapesControlCharacters) {
    EXPECT_EQ(json::write(Value(sample())),
              R"({"text":"a/\"b\"\n\u0001","number":-42,"real":0.1,"whole":3.0,"list":[null,false],)"
              R"("nested":{"z":1,"a":true}})");
}

// sortedKeys reorders nested dictionaries too, so the inner object prints a before z.
TEST(JsonCodingTests, SortedKeysAndEscapedSlashesAreOptions) {
    json::WriteOptions options;
    options.sortedKeys = true;
    options.escapeSlashes = true;
    EXPECT_EQ(json::write(Value(sample()), options),
              R"({"list":[null,false],"nested":{"a":true,"z":1},"number":-42,"real":0.1,)"
              R"("text":"a\/\"b\"\n\u0001","whole":3.0})");
}

TEST(JsonCodingTests, TreeSurvivesARoundTrip) {
    const Value tree(sample());
    EXPECT_EQ(json::read(json::write(tree)), tree);
}

// A reference offset with nine fractional digits and the current clock must both compare equal
// after the trip, so the encoder has to write enough digits to restore the exact stored value.
TEST(JsonCodingTests, DatesAndBytesRoundTripThroughTheirTypedDecoders) {
    const Date date = Date::fromReference(-1234.000123456789);
    EXPECT_EQ(json::decode<Date>(json::encode(date)), date);
    const Date now = Date::now();
    EXPECT_EQ(json::decode<Date>(json::encode(now)), now);
    const Bytes bytes{0, 1, 2, 0xFF};
    EXPECT_EQ(json::encode(bytes), "\"AAEC/w==\"");
    EXPECT_EQ(json::decode<Bytes>(json::encode(bytes)), bytes);
}

// Writing a string whose bytes are not UTF-8 does not throw. The bad byte 0xFF becomes a
// three-byte replacement sequence and the surrounding text is kept.
TEST(JsonCodingTests, IllFormedUtf8IsReplacedNotThrown) {
    EXPECT_EQ(json::write(Value("/tmp/\xFF")), "\"/tmp/\xEF\xBF\xBD\"");
}

TEST(JsonCodingTests, MalformedTextFailsAsDataCorrupted) {
    // There is one input per rule: empty text, an unclosed object, a missing value, a trailing
    // comma, a truncated literal, a bad UTF-8 byte in a string, two top-level values, trailing
    // junk, an extra bracket, lone high and low surrogates, a comment, a non-string key, a missing
    // comma, a leading zero and a raw control byte in a string. Each must throw with the same kind
    // and message, and any input that reads successfully is reported.
    for (const char* text : {"", "{", "{\"a\":}", "[1,]", "nul", "\"\xFF\"", "1 2", "{\"a\":1}x", "[1]]",
                             R"("\ud800")", R"("\udc00x")", "/*note*/1", "{1:2}", "[\"a\" \"b\"]", "01", "\"\x01\""}) {
        try {
            json::read(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_STREQ(error.what(), "The given data was not valid JSON.");
        }
    }
}

// Without a depth cap, 100000 nested arrays could exhaust the stack during parsing; the reader
// must refuse the text with DecodingError instead.
TEST(JsonCodingTests, DeepNestingIsRefusedNotOverflowed) {
    const std::string deep(100000, '[');
    EXPECT_THROW(json::read(deep + std::string(100000, ']')), DecodingError);
}

// A value may sit inside at most 512 containers, whether it is a scalar, an
// array or an object.
TEST(JsonCodingTests, NestingIsCappedAtFiveHundredTwelveContainers) {
    // Alternates arrays and one-key objects from the outside in, then closes them in reverse. For
    // 3 containers around 1 it builds [{"k":[1]}].
    const auto nested = [](int containers, const std::string& inner) {
        std::string text;
        for (int i = 0; i < containers; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
        text += inner;
        for (int i = containers - 1; i >= 0; --i) text += i % 2 == 0 ? "]" : "}";
        return text;
    };
    // An empty container as the inner value adds no level: 512 around [] passes. 511 around [1]
    // passes, but 512 around [1] fails because the 1 then sits 513 deep.
    const struct {
        int containers;
        const char* inner;
        bool accepted;
    } cases[] = {
        {512, "1", true},   {513, "1", false},   {512, "[]", true},  {513, "[]", false},
        {512, "{}", true},  {513, "{}", false},  {511, "[1]", true}, {512, "[1]", false},
        {512, "\"x\"", true}, {513, "null", false},
    };
    for (const auto& c : cases) {
        const std::string text = nested(c.containers, c.inner);
        if (c.accepted) {
            EXPECT_NO_THROW(json::read(text)) << c.containers << " around " << c.inner;
        } else {
            EXPECT_THROW(json::read(text), DecodingError) << c.containers << " around " << c.inner;
        }
    }
}

TEST(JsonCodingTests, ReadsEachKindOfValue) {
    // Keys are set b then a, matching the text's order, so the comparison also checks that reading
    // keeps source order.
    Dictionary object;
    object.set("b", Value(1));
    object.set("a", Value(Array{Value(), Value(Dictionary())}));
    const struct {
        const char* text;
        Value expected;
    } cases[] = {
        {"null", Value()},
        {" true ", Value(true)},
        {"false", Value(false)},
        {"0", Value(0)},
        {"-0", Value(0)},
        {"-42", Value(-42)},
        {"9223372036854775807", Value(std::int64_t{9223372036854775807})},
        {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
        // Integers beyond the tree's 64-bit integer become reals.
        {"9223372036854775808", Value(9223372036854775808.0)},
        {"18446744073709551615", Value(18446744073709551615.0)},
        {"123456789012345678901234567890", Value(123456789012345678901234567890.0)},
        {"-9223372036854775809", Value(-9223372036854775809.0)},
        {"1.0", Value(1.0)},
        {"2e3", Value(2000.0)},
        {"-0.5E-1", Value(-0.05)},
        {R"("")", Value("")},
        {R"("a\"\\\/\b\f\n\r\t")", Value("a\"\\/\b\f\n\r\t")},
        {R"("\u00e9\u20AC\ud83d\ude00")", Value("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
        {"\"\xC3\xA9\"", Value("\xC3\xA9")},
        {R"("\u0000")", Value(std::string(1, '\0'))},
        {"[]", Value(Array{})},
        {"{}", Value(Dictionary())},
        {R"([1, 2.5, "x", [true], {}])",
         Value(Array{Value(1), Value(2.5), Value("x"), Value(Array{Value(true)}), Value(Dictionary())})},
        {R"({"b":1,"a":[null,{}]})", Value(object)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::read(c.text), c.expected) << c.text;
    }
}

// Reading must stay linear in the number of keys: a huge object from an
// untrusted peer would otherwise cost seconds per document.
TEST(JsonCodingTests, AHugeObjectKeepsItsKeyOrderAndValues) {
    // 7919 shares no factor with 80000, so (i * 7919) % count visits each number below count
    // exactly once and all 80000 keys are distinct. For example, i = 1 gives key7919 and i = 11
    // gives key7109.
    constexpr int count = 80000;
    // Keys in an order that is neither sorted nor reversed.
    const auto keyAt = [](int i) { return "key" + std::to_string((i * 7919) % count); };
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        if (i != 0) text += ',';
        text += '"' + keyAt(i) + "\":";
        // Cycles through integer, real, string and nested-object values, so every kind is stored
        // at scale.
        switch (i % 4) {
        case 0: text += std::to_string(i); break;
        case 1: text += std::to_string(i) + ".5"; break;
        case 2: text += "\"v" + std::to_string(i) + '"'; break;
        default: text += "{\"n\":[" + std::to_string(i) + "]}"; break;
        }
    }
    // A repeated key keeps its first position and takes the last value.
    text += ",\"" + keyAt(5) + "\":\"last\"}";

    const Value tree = json::read(text);
    const Dictionary* d = tree.asDictionary();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Position i must hold keyAt(i), which checks that entries stay in first-seen order across
        // 80001 pairs.
        const auto& [key, value] = d->entries()[static_cast<std::size_t>(i)];
        ASSERT_EQ(key, keyAt(i)) << i;
        // Index 5 would have held 5.5, since 5 % 4 is 1, but the repeated key at the end replaced
        // that value with "last" without moving the entry.
        if (i == 5) {
            ASSERT_EQ(value, Value("last"));
            continue;
        }
        switch (i % 4) {
        case 0: ASSERT_EQ(value, Value(i)) << i; break;
        case 1: ASSERT_EQ(value, Value(i + 0.5)) << i; break;
        case 2: ASSERT_EQ(value, Value("v" + std::to_string(i))) << i; break;
        default: {
            Dictionary inner;
            inner.set("n", Value(Array{Value(i)}));
            ASSERT_EQ(value, Value(inner)) << i;
        }
        }
    }
}

// The iso8601 form drops the fraction toward the earlier second: 1714566600.999 loses its .999,
// and -0.5 lands on 23:59:59 of the previous day. Only years 0001 through 9999 can be written.
TEST(JsonCodingTests, DatesAsInternetDateTimeDropTheFraction) {
    json::WriteOptions options;
    options.dateForm = json::WriteOptions::DateForm::iso8601;
    const struct {
        double unixSeconds;
        const char* text;
    } cases[] = {
        {0, R"("1970-01-01T00:00:00Z")"},
        {1714566600.999, R"("2024-05-01T12:30:00Z")"},
        {-0.5, R"("1969-12-31T23:59:59Z")"},
        {951782400, R"("2000-02-29T00:00:00Z")"},
        {-62135596800.0, R"("0001-01-01T00:00:00Z")"},
        {253402300799.9, R"("9999-12-31T23:59:59Z")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::write(Value(Date::fromUnix(c.unixSeconds)), options), c.text) << c.unixSeconds;
    }
    // One second before the first writable instant, one second after the last, and NaN each make
    // write throw std::invalid_argument.
    for (double outside : {-62135596801.0, 253402300800.0, std::nan("")}) {
        EXPECT_THROW(json::write(Value(Date::fromUnix(outside)), options), std::invalid_argument) << outside;
    }
}

TEST(JsonCodingTests, RepeatedKeysKeepTheLastValueAtTheFirstPosition) {
    const Value tree = json::read(R"({"a":1,"b":2,"a":3})");
    const Dictionary* d = tree.asDictionary();
    ASSERT_TRUE(d);
    // Only two entries remain: "a" keeps the first position but takes the later value 3.
    ASSERT_EQ(d->size(), 2u);
    EXPECT_EQ(d->entries()[0].first, "a");
    EXPECT_EQ(*d->entries()[0].second.asInteger(), 3);
}
