/*
 * Checks that URL::fromString keeps valid reference text exactly and returns nothing for text that
 * is not a reference. It also checks that a URL codes through JSON as its string.
 */
#include <gtest/gtest.h>

#include "foundation/coding/JsonCoding.hpp"
#include "foundation/coding/URL.hpp"

using namespace pellmark;

TEST(URLTests, AcceptsReferencesUnchanged) {
    // Absolute, relative, query-only and fragment-only forms, percent escapes, user info and an
    // IPv6 host all come back from absoluteString byte for byte.
    for (const char* text : {"https://hooks.example.com/alerts?token=a%2Fb&x=1#top", "http://[::1]:8080/path",
                             "https://user:pw@example.com", "mailto:ops@example.com", "relative/path", "/absolute",
                             "urn:isbn:0451450523", "?query", "#fragment"}) {
        const auto url = URL::fromString(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->absoluteString(), text);
    }
}

TEST(URLTests, RefusesWhatIsNoReference) {
    // Refused inputs: empty text, a space, bad or truncated percent escapes, a scheme starting
    // with a digit, an empty scheme, two fragment markers, brackets in a path, a quote, non-ASCII
    // bytes, a tab and a backslash.
    for (const char* text : {"", "https://exa mple.com", "https://example.com/%zz", "https://example.com/%4",
                             "1http://example.com", ":no-scheme", "https://example.com/#a#b", "https://example.com/[x]",
                             "https://example.com/\"", "https://example.com/\xC3\xA9", "tab\there", "a\\b"}) {
        EXPECT_FALSE(URL::fromString(text)) << text;
    }
}

TEST(URLTests, CodesAsItsText) {
    const URL url = *URL::fromString("https://hooks.example.com/a");
    EXPECT_EQ(json::encode(url), R"("https://hooks.example.com/a")");
    EXPECT_EQ(json::decode<URL>(R"("https://hooks.example.com/a")"), url);
    // Decoding a string that fromString refuses throws DecodingError of kind dataCorrupted, with
    // its own message distinct from the malformed-JSON one.
    try {
        json::decode<URL>(R"("not a url")");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_STREQ(error.what(), "Invalid URL string.");
    }
}
