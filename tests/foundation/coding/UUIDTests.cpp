#include <gtest/gtest.h>

#include <set>

#include "foundation/coding/UUID.hpp"

using pellmark::UUID;

TEST(UUIDTests, ParsesEitherCaseAndWritesUpperCase) {
    const auto lower = UUID::fromString("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    const auto upper = UUID::fromString("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->uuidString(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
}

TEST(UUIDTests, RejectsMalformedText) {
    for (const char* text : {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b8109dad-11d1-80b4-00c04fd430c8a",
                             "6ba7b810-9dad-11d1-80b4-00c04fd430cg", "6ba7b810 9dad-11d1-80b4-00c04fd430c8",
                             "{6ba7b810-9dad-11d1-80b4-00c04fd430c}", "6ba7b810-9dad-11d1-80b4-00c04fd430c8 "}) {
        EXPECT_FALSE(UUID::fromString(text)) << text;
    }
}

TEST(UUIDTests, Version5MatchesTheKnownVector) {
    // The DNS namespace and "www.example.com", as other implementations compute it.
    const UUID dns = *UUID::fromString("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ(UUID::version5(dns, "www.example.com").uuidString(), "2ED6657D-E927-568B-95E1-2665A8AEA6A2");
    EXPECT_EQ(UUID::version5(dns, "www.example.com"), UUID::version5(dns, "www.example.com"));
}

TEST(UUIDTests, Version5FollowsNamespaceAndNameBytes) {
    const UUID dns = *UUID::fromString("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    const UUID url = *UUID::fromString("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
    // Expected values computed by another implementation of the same algorithm.
    const struct { UUID ns; const char* name; const char* expected; } cases[] = {
        {dns, "", "4EBD0208-8328-5D69-8C44-EC50939C0967"},
        {url, "", "1B4DB7EB-4057-5DDF-91E0-36DEC72071F5"},
        {url, "www.example.com", "B63CDFA4-3DF9-568E-97AE-006C5B8FD652"},
        // Precomposed and decomposed spellings are different bytes, so different names.
        {dns, "caf\xC3\xA9", "5E2E2331-A683-5E18-B56D-666E31574B41"},
        {dns, "cafe\xCC\x81", "6AD9A367-2FC1-5FB8-AC20-247F2D5A1D74"},
    };
    for (const auto& c : cases) {
        const UUID id = UUID::version5(c.ns, c.name);
        EXPECT_EQ(id.uuidString(), c.expected) << c.name;
        EXPECT_EQ(id.bytes()[6] >> 4, 5);
        EXPECT_EQ(id.bytes()[8] >> 6, 2);
    }
    EXPECT_NE(UUID::version5(dns, "www.example.con"), UUID::version5(dns, "www.example.com"));
}

TEST(UUIDTests, RandomIsVersion4AndDistinct) {
    std::set<UUID> seen;
    for (int i = 0; i < 100; ++i) {
        const UUID id = UUID::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] >> 6, 2);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}
