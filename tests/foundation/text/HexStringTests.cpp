/*
 * Checks that hexString writes each byte as two lowercase digits, and that bytesFromHexString
 * reads digit pairs in either case and returns an empty optional for text it refuses.
 */
#include <gtest/gtest.h>

#include "foundation/text/HexString.hpp"

using namespace pellmark;

TEST(HexStringTests, WritesTwoLowercaseDigitsPerByte) {
    EXPECT_EQ(hexString(Bytes{0x00, 0xAB, 0x10}), "00ab10");
    EXPECT_EQ(hexString(Bytes{}), "");
}

TEST(HexStringTests, ReadsDigitsInEitherCase) {
    const struct { const char* text; Bytes bytes; } cases[] = {
        {"00ab10", {0x00, 0xAB, 0x10}},
        {"00AB10", {0x00, 0xAB, 0x10}},
        {"fF", {0xFF}},
        // The integer parser's sign forms are part of what stored texts may hold.
        {"+a", {0x0A}},
        {"-0", {0x00}},
        {"+f-0ff", {0x0F, 0x00, 0xFF}},
    };
    for (const auto& c : cases) {
        const auto bytes = bytesFromHexString(c.text);
        ASSERT_TRUE(bytes) << c.text;
        EXPECT_EQ(*bytes, c.bytes) << c.text;
    }
    // Uppercase input comes back lowercase.
    EXPECT_EQ(hexString(*bytesFromHexString("DEADBEEF")), "deadbeef");
}

TEST(HexStringTests, RefusesAnythingElse) {
    // Refused: empty or odd-length text, non-hex or non-ASCII bytes, spaces, an "0x" prefix,
    // doubled signs and negative values, though "-0" reads as zero.
    for (const char* text : {"", "a", "abc", "0g", "g0", " a", "a ", "-1", "-a", "+-", "++", "+ ", "0x",
                             "\xC3\xA9" "0", "00\xC3\xA9"}) {
        EXPECT_FALSE(bytesFromHexString(text)) << text;
    }
}
