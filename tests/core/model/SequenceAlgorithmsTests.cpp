/*
 * Checks two generic sequence helpers. mostFrequent returns the commonest element, or nothing for
 * an empty input. uniqued drops later elements whose key, taken by member pointer or by lambda,
 * repeats an earlier one.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "core/model/SequenceAlgorithms.hpp"

using namespace pellmark;

TEST(SequenceAlgorithmsTests, MostFrequent) {
    EXPECT_EQ(mostFrequent(std::vector<int>{}), std::nullopt);
    EXPECT_EQ(mostFrequent(std::vector<std::string>{"ssh", "curl", "ssh", "git", "curl", "ssh"}), "ssh");
    // Ties go to the element met first, whatever the hashing.
    EXPECT_EQ(mostFrequent(std::vector<int>{7, 3, 3, 7, 9, 9}), 7);
    // A std::list works as input too, not only vectors.
    EXPECT_EQ(mostFrequent(std::list<int>{5}), 5);
}

TEST(SequenceAlgorithmsTests, UniquedKeepsTheFirstOfEachKeyInInputOrder) {
    struct Entry {
        std::string path;
        int order;
        bool operator==(const Entry&) const = default;
    };
    const std::vector<Entry> entries = {{"/b", 1}, {"/a", 2}, {"/b", 3}, {"/c", 4}, {"/a", 5}};
    EXPECT_EQ(uniqued(entries, &Entry::path), (std::vector<Entry>{{"/b", 1}, {"/a", 2}, {"/c", 4}}));
    // Keyed by order % 2, the keys run 1, 0, 1, 0, 1, so only the first two entries survive.
    EXPECT_EQ(uniqued(entries, [](const Entry& e) { return e.order % 2; }), (std::vector<Entry>{{"/b", 1}, {"/a", 2}}));
    EXPECT_TRUE(uniqued(std::vector<Entry>{}, &Entry::path).empty());
}
