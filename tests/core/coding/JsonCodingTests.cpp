/*
 * Exercises the JSON writer and reader on Value trees. Dictionaries are written in insertion order
 * unless sorted keys are asked for, and reading the written text gives back an equal tree. Typed
 * encode and decode carry dates and bytes. Malformed text, very deep nesting and dates outside the
 * four-digit-year range must end in an exception rather than a crash. Ill-formed UTF-8 in a
 * written string comes out as U+FFFD.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/coding/JsonCoding.hpp"

using namespace pellmark;

namespace {

// Keys "z" then "a" go in out of alphabetical order, so insertion order and sorted order give
// different text. The string holds a slash, quotes, a newline and the control byte 0x01. "whole"
// is 3.0, so it must still be written as a real.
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

TEST(JsonCodingTests, WritesKeysInInsertionOrderAndEscapesControlCharacters) {
    EXPECT_EQ(json::write(Value(sample())),
              R"({"text":"a/\"b\"\n\u0001","number":-42,"real":0.1,"whole":3.0,"list":[null,false],)"
              R"("nested":{"z":1,"a":true}})");
}

TEST(JsonCodingTests, SortedKeysAndEscapedSlashesAreOptions) {
    json::WriteOptions options;
    options.sortedKeys = true;
    options.escapeSlashes = true;
    // Sorting reaches the nested dictionary too, which puts "a" before "z" there. The
    // escapeSlashes option is the only thing that turns "/" into "\/".
    EXPECT_EQ(json::write(Value(sample()), options),
              R"({"list":[null,false],"nested":{"a":true,"z":1},"number":-42,"real":0.1,)"
              R"("text":"a\/\"b\"\n\u0001","whole":3.0})");
}

TEST(JsonCodingTests, TreeSurvivesARoundTrip) {
    const Value tree(sample());
    EXPECT_EQ(json::read(json::write(tree)), tree);
}

TEST(JsonCodingTests, DatesAndBytesRoundTripThroughTheirTypedDecoders) {
    // A negative reference time with many fractional digits, and the current time, must both come
    // back equal, not just close.
    const Date date = Date::fromReference(-1234.000123456789);
    EXPECT_EQ(json::decode<Date>(json::encode(date)), date);
    const Date now = Date::now();
    EXPECT_EQ(json::decode<Date>(json::encode(now)), now);
    const Bytes bytes{0, 1, 2, 0xFF};
    EXPECT_EQ(json::encode(bytes), "\"AAEC/w==\"");
    EXPECT_EQ(json::decode<Bytes>(json::encode(bytes)), bytes);
}

TEST(JsonCodingTests, IllFormedUtf8IsReplacedNotThrown) {
    // The lone byte 0xFF is swapped for the three UTF-8 bytes of U+FFFD, and no exception is
    // thrown.
    EXPECT_EQ(json::write(Value("/tmp/\xFF")), "\"/tmp/\xEF\xBF\xBD\"");
}

TEST(JsonCodingTests, MalformedTextFailsAsDataCorrupted) {
    // These inputs are empty text, an unclosed object, a key with no value, a trailing comma, a
    // cut-off literal and invalid UTF-8 inside a string. Each one must give dataCorrupted with the
    // same message.
    for (const char* text : {"", "{", "{\"a\":}", "[1,]", "nul", "\"\xFF\""}) {
        try {
            json::read(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_STREQ(error.what(), "The given data was not valid JSON.");
        }
    }
}

TEST(JsonCodingTests, DeepNestingIsRefusedNotOverflowed) {
    // There are 100000 nested arrays, all balanced. The reader must refuse the depth with a
    // DecodingError instead of recursing until the stack runs out.
    const std::string deep(100000, '[');
    EXPECT_THROW(json::read(deep + std::string(100000, ']')), DecodingError);
}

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
    // The fraction is dropped by rounding down: 1714566600.999 loses its .999. Likewise -0.5 lands
    // on the second before the epoch, not on the epoch.
    for (const auto& c : cases) {
        EXPECT_EQ(json::write(Value(Date::fromUnix(c.unixSeconds)), options), c.text) << c.unixSeconds;
    }
    // One second past either end of the four-digit-year range throws invalid_argument, and so does
    // NaN.
    for (double outside : {-62135596801.0, 253402300800.0, std::nan("")}) {
        EXPECT_THROW(json::write(Value(Date::fromUnix(outside)), options), std::invalid_argument) << outside;
    }
}

TEST(JsonCodingTests, RepeatedKeysKeepTheLastValueAtTheFirstPosition) {
    // The duplicate "a" leaves two entries. "a" stays first but holds 3, the value read last.
    const Value tree = json::read(R"({"a":1,"b":2,"a":3})");
    const Dictionary* d = tree.asDictionary();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->size(), 2u);
    EXPECT_EQ(d->entries()[0].first, "a");
    EXPECT_EQ(*d->entries()[0].second.asInteger(), 3);
}
