#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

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

// Draws from several threads at once, more than one buffer's worth each:
// no two alike, every one of version 4 and the RFC's variant.
TEST(UUIDTests, RandomIsVersion4AndDistinctAcrossThreads) {
    constexpr int threads = 4;
    constexpr int perThread = 1000;
    std::vector<std::vector<UUID>> drawn(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&ids = drawn[t]] {
            for (int i = 0; i < perThread; ++i) ids.push_back(UUID::random());
        });
    }
    for (auto& worker : workers) worker.join();
    std::set<UUID> seen;
    for (const auto& ids : drawn) {
        for (const UUID& id : ids) {
            EXPECT_EQ(id.bytes()[6] >> 4, 4);
            EXPECT_EQ(id.bytes()[8] >> 6, 2);
            seen.insert(id);
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * perThread));
}

// A forked child must not hand out the bytes its parent buffered before
// the fork: its next identifiers differ from the parent's next ones.
TEST(UUIDTests, RandomAfterForkDiffersFromTheParents) {
    (void)UUID::random(); // the buffer is filled before the fork
    constexpr int draws = 8;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        for (int i = 0; i < draws; ++i) {
            const UUID id = UUID::random();
            if (::write(pipeEnds[1], id.bytes().data(), id.bytes().size()) != 16) ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::set<UUID> parents;
    for (int i = 0; i < draws; ++i) parents.insert(UUID::random());
    std::vector<UUID> childs;
    UUID::Storage bytes{};
    while (::read(pipeEnds[0], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
        childs.emplace_back(bytes);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(childs.size(), static_cast<std::size_t>(draws));
    for (const UUID& id : childs) EXPECT_FALSE(parents.contains(id)) << id.uuidString();
}
