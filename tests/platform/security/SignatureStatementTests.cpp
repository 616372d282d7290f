/*
 * Checks that a signature statement prints as a fixed three-line text and parses back to an equal
 * value, that parsing refuses every change to that exact form, and that identifiers may hold
 * punctuation up to 255 characters. The refusal cases each alter one part of a known-good text.
 */
#include <gtest/gtest.h>

#include "platform/security/SignatureStatement.hpp"

namespace pellmark {
namespace {

// 64 lowercase hex digits, two for each of the 32 bytes digestFromHex<32> expects; the refusal
// cases below shorten, lengthen or upper-case it.
const std::string hash(64, 'a');

TEST(SignatureStatementTests, TextReadsBackToTheSameStatement) {
    const SignatureStatement statement{"dev.dromlex.tolvane.daemon", *digestFromHex<32>(hash)};
    // Each line ends in a line feed, the last included; the hex is written back in lowercase.
    EXPECT_EQ(statement.text(), "tolvane-code-signature 1\nidentifier dev.dromlex.tolvane.daemon\nsha256 " + hash + "\n");
    EXPECT_EQ(SignatureStatement::parse(statement.text()), statement);
}

TEST(SignatureStatementTests, AnythingButTheExactFormIsRefused) {
    const std::string good = "tolvane-code-signature 1\nidentifier com.example\nsha256 " + hash + "\n";
    // Asserting the base text first means each refusal below comes from its single change, not
    // from a broken base.
    ASSERT_TRUE(SignatureStatement::parse(good));
    const std::string cases[] = {
        "",
        "tolvane-code-signature 2\nidentifier com.example\nsha256 " + hash + "\n",
        "tolvane-code-signature 1\nidentifier com.example\nsha256 " + hash,               // no final line feed
        good + "extra line\n",
        "tolvane-code-signature 1\nsha256 " + hash + "\nidentifier com.example\n",       // order
        "tolvane-code-signature 1\nidentifier com.example\nsha256 " + std::string(64, 'A') + "\n", // upper case
        "tolvane-code-signature 1\nidentifier com.example\nsha256 " + hash.substr(1) + "\n",
        "tolvane-code-signature 1\nidentifier com.example\nsha256 " + hash + "0\n",
        "tolvane-code-signature 1\nidentifier \nsha256 " + hash + "\n",
        "tolvane-code-signature 1\nidentifier com example\nsha256 " + hash + "\n",
        "tolvane-code-signature 1\nidentifier com\"example\nsha256 " + hash + "\n",
        "tolvane-code-signature 1\nidentifier com\texample\nsha256 " + hash + "\n",
        "tolvane-code-signature 1\nidentifier caf\xc3\xa9\nsha256 " + hash + "\n",
        "tolvane-code-signature 1\nidentifier " + std::string(256, 'x') + "\nsha256 " + hash + "\n",
    };
    // A refused parse converts to false; streaming the text names the failing case in the output.
    for (const std::string& text : cases) EXPECT_FALSE(SignatureStatement::parse(text)) << text;
}

TEST(SignatureStatementTests, IdentifiersMayHoldColonsAndPunctuation) {
    for (const char* identifier : {"K7PWD4NR2X:com.example", "org.debian.g++.g++-12", "a", "x_y-z+1"}) {
        EXPECT_TRUE(SignatureStatement::isValidIdentifier(identifier)) << identifier;
    }
    // With the 256-character case refused above, this pins 255 as the longest accepted identifier.
    EXPECT_TRUE(SignatureStatement::isValidIdentifier(std::string(255, 'x')));
}

} // namespace
} // namespace pellmark
