/*
 * Checks identity tier texts and display names. It also checks how autoDetect picks a tier from a
 * team identifier, a signing identifier, certificate bytes and a path, tried in that order.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/EditingIdentity.hpp"

using namespace pellmark;

TEST(IdentityTierTests, RawTextsAndDisplayNames) {
    pellmark::testing::expectRawTexts<IdentityTier>(
        {{IdentityTier::teamID, "teamID"}, {IdentityTier::signingID, "signingID"},
         {IdentityTier::certificateHash, "certificateHash"}, {IdentityTier::path, "path"}},
        {"teamId", "TeamID", "Path", "certificatehash"});
    EXPECT_EQ(displayName(IdentityTier::teamID), "Team ID");
    EXPECT_EQ(displayName(IdentityTier::signingID), "Signing ID");
    EXPECT_EQ(displayName(IdentityTier::certificateHash), "Certificate Hash");
    EXPECT_EQ(displayName(IdentityTier::path), "Path");
}

TEST(IdentityTierTests, AutoDetectTakesTheFirstUsableTier) {
    using T = IdentityTier;
    const std::optional<std::string> none;
    const std::optional<Bytes> noBytes;
    const struct {
        std::optional<std::string> team, signing;
        std::optional<Bytes> cert;
        std::optional<std::string> path;
        EditingIdentity expected;
    } cases[] = {
        {"AB12CD34EF", "com.example.tool", Bytes{1}, "/usr/bin/tool", {T::teamID, "AB12CD34EF"}},
        {"   ", "com.example.tool", noBytes, none, {T::signingID, "com.example.tool"}},
        {" AB12CD34EF\t", none, noBytes, none, {T::teamID, " AB12CD34EF\t"}},
        {"\n", "com.example.tool", noBytes, none, {T::teamID, "\n"}},
        {"\xC2\xA0", " ", Bytes{0x0A, 0xFF}, "/bin/x", {T::certificateHash, "0aff"}},
        {none, none, Bytes{}, "/usr/bin/tool", {T::path, "/usr/bin/tool"}},
        {none, none, Bytes{}, none, {T::path, ""}},
        {none, none, noBytes, " \t", {T::path, ""}},
        {none, none, noBytes, " /usr/bin/tool ", {T::path, " /usr/bin/tool "}},
    };
    // The rows show that text made only of spaces skips a tier, yet chosen values are kept
    // untrimmed and a lone line break counts as usable. Certificate bytes become lower-case hex,
    // so 0x0A 0xFF gives "0aff", and empty bytes are skipped. A path of spaces and tabs ends as an
    // empty path value.
    for (const auto& c : cases) {
        EXPECT_EQ(EditingIdentity::autoDetect(c.team, c.signing, c.cert, c.path), c.expected)
            << rawValue(c.expected.tier) << " " << c.expected.value;
    }
}
