#include <gtest/gtest.h>

#include "foundation/coding/Value.hpp"

using namespace pellmark;

TEST(ValueTests, FromEntriesActsLikeRepeatedSet) {
    // Small and large dictionaries take different paths; each with and
    // without a repeated key.
    for (const int size : {4, 40}) {
        for (const bool repeat : {false, true}) {
            std::vector<Dictionary::Entry> entries;
            Dictionary expected;
            for (int i = 0; i < size; ++i) {
                const std::string key = "key" + std::to_string(repeat && i == size - 1 ? 1 : i);
                entries.emplace_back(key, Value(i));
                expected.set(key, Value(i));
            }
            EXPECT_EQ(Dictionary::fromEntries(entries), expected) << size << repeat;
        }
    }
}
