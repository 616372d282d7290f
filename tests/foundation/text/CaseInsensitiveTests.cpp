#include <gtest/gtest.h>

#include <string>

#include "foundation/text/CaseInsensitive.hpp"
#include "foundation/text/UnicodeSamples.hpp"

using namespace pellmark;

namespace {

using pellmark::testing::composedE;
using pellmark::testing::composedUpperE;
using pellmark::testing::decomposedE;

const std::string kelvin = "\xE2\x84\xAA";       // KELVIN SIGN, folds to k

} // namespace

TEST(CaseInsensitiveTests, Equality) {
    const struct { std::string a; std::string b; bool equal; } cases[] = {
        {"ABC", "abc", true},
        {"", "", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"/Users/X", "/users/x", true},
        // Only the letters fold in the byte-wise pass.
        {"[", "{", false},
        {"@", "`", false},
        {"caf" + composedUpperE, "caf" + composedE, true},
        {"caf" + composedE, "caf" + decomposedE, true},
        {"caf" + composedUpperE, "CAF" + decomposedE, true},
        {kelvin + "ey", "key", true},
        {"caf" + composedE, "cafe", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(caseInsensitiveEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(caseInsensitiveEquals(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(CaseInsensitiveTests, PrefixAndSuffix) {
    const struct { std::string text; std::string affix; bool prefix; bool suffix; } cases[] = {
        {"/Etc/SSH/key", "/etc/ssh/", true, false},
        {"/etc/ssh/KEY.PEM", ".pem", false, true},
        {"abc", "", true, true},
        {"", "", true, true},
        {"ab", "abc", false, false},
        {"", "a", false, false},
        // Non-ASCII hands over to ICU, which compares whole characters.
        {"/" + composedUpperE + "t" + composedE + "/x", "/" + decomposedE + "T" + composedE + "/", true, false},
        {"/x/r" + composedE + "sum" + composedE, "R" + composedUpperE + "SUM" + decomposedE, false, true},
        // The byte-wise pass answers once the prefix is used up, before it
        // meets the mark that joins the last "e".
        {"/caf" + decomposedE, "/cafe", true, false},
        {"/caf" + decomposedE, decomposedE.substr(1), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(caseInsensitiveHasPrefix(c.text, c.affix), c.prefix) << c.text << " / " << c.affix;
        EXPECT_EQ(caseInsensitiveHasSuffix(c.text, c.affix), c.suffix) << c.text << " / " << c.affix;
    }
}

TEST(CaseInsensitiveTests, OffsetsAreInTheText) {
    // The prefix spelt decomposed matches three bytes of a composed text.
    const std::string text = "/" + composedE + "/rest";
    EXPECT_EQ(caseInsensitivePrefixEnd(text, "/" + decomposedE, 2), 3u);
    EXPECT_EQ(caseInsensitivePrefixEnd("/ABC/d", "/abc", 4), 4u);
    EXPECT_EQ(caseInsensitiveSuffixStart("/x/" + composedE, decomposedE, 1), 3u);
    EXPECT_EQ(caseInsensitiveSuffixStart("/x/ID_RSA", "/id_rsa", 7), 2u);
    EXPECT_EQ(caseInsensitiveSuffixStart("/x/id_rsa", "", 0), 9u);
}
