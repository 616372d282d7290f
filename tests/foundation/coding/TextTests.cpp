/*
 * Checks the Base64 coder against fixed text pairs and malformed input, and checks the UTF-8
 * helpers isValidUtf8 and sanitizeUtf8.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/coding/Base64.hpp"
#include "foundation/text/Utf8.hpp"

using namespace pellmark;

TEST(Base64Tests, EncodesAndDecodesEveryPaddingLength) {
    // Lengths 0 to 6 cover each remainder modulo 3, ending in two padding characters, one, or
    // none.
    const struct { const char* plain; const char* encoded; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        const Bytes bytes(c.plain, c.plain + std::strlen(c.plain));
        EXPECT_EQ(base64::encode(bytes), c.encoded);
        EXPECT_EQ(base64::decode(c.encoded), bytes) << c.encoded;
    }
}

TEST(Base64Tests, RejectsMalformedText) {
    // A wrong padding count, padding before the end, a trailing newline, the URL-safe character -
    // and a leading = must each decode to nothing rather than to partial bytes.
    for (const char* text : {"Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm9-", "=Zm9"}) {
        EXPECT_FALSE(base64::decode(text)) << text;
    }
}

TEST(Utf8Tests, KeepsValidTextAndReplacesEveryBadByte) {
    EXPECT_EQ(sanitizeUtf8("/home/al/caf\xC3\xA9"), "/home/al/caf\xC3\xA9");
    EXPECT_EQ(sanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // Overlong "/", a lone surrogate and a truncated sequence are all ill-formed.
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));
    EXPECT_TRUE(isValidUtf8("\xF0\x9F\x94\x91"));
    // Sanitizing text with two ill-formed sequences must leave valid UTF-8.
    EXPECT_TRUE(isValidUtf8(sanitizeUtf8("\xE2\x82\xF4\x90\x80\x80x")));
}
