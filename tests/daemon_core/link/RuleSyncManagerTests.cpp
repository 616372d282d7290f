// The rule-set push format: the message sequence on each proxy, the chunks
// of the encoded Rule array, and what happens with nobody to send to.
#include <gtest/gtest.h>

#include "daemon/RuleSyncManager.hpp"
#include "daemon_core/link/ExtensionLinkFixture.hpp"
#include "foundation/coding/BinaryPlist.hpp"
#include "platform/log/LogCapture.hpp"
#include "xpc_link/LinkTestData.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// Byte count of each chunk, in order.
std::vector<std::size_t> sizesOf(const std::vector<Bytes>& chunks) {
    std::vector<std::size_t> sizes;
    for (const auto& chunk : chunks) sizes.push_back(chunk.size());
    return sizes;
}

// Concatenates the chunks in order. Equality with the input shows that no byte was lost,
// duplicated or moved.
Bytes joined(const std::vector<Bytes>& chunks) {
    Bytes whole;
    for (const auto& chunk : chunks) whole.insert(whole.end(), chunk.begin(), chunk.end());
    return whole;
}

// Zero bytes give no chunks, and every chunk but the last is full: 9 bytes in pieces of 4 give 4,
// 4, 1. The last two cases check the real maximum chunk size at and just over one chunk.
TEST(RuleSyncChunkTest, CutsFrontToBackIntoPiecesOfAtMostTheSize) {
    constexpr std::size_t limit = RuleSyncManager::maxChunkSize;
    const struct Case {
        std::size_t length;
        std::size_t size;
        std::vector<std::size_t> expected;
    } cases[] = {
        {0, 4, {}},
        {1, 4, {1}},
        {4, 4, {4}},
        {5, 4, {4, 1}},
        {9, 4, {4, 4, 1}},
        {limit, limit, {limit}},
        {limit + 1, limit, {limit, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes in pieces of " + std::to_string(c.size));
        Bytes data(c.length);
        // `i * 7` repeats every 256 bytes; adding `i >> 9` makes bytes 512 apart differ, so a
        // misplaced block shows in the comparison.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
        const auto chunks = RuleSyncManager::chunk(data, c.size);
        EXPECT_EQ(sizesOf(chunks), c.expected);
        EXPECT_EQ(joined(chunks), data);
    }
    // A chunk size of zero is rejected with invalid_argument.
    EXPECT_THROW(RuleSyncManager::chunk(Bytes(3), 0), std::invalid_argument);
}

TEST(RuleSyncManagerTest, SendsPauseFlagHandlingsChunksAndCompletionInThatOrder) {
    const struct Case {
        const char* name;
        DefaultHandling handlings[3];
        bool paused;
        std::string handlingLine;
        std::string pausedLine;
    } cases[] = {
        {"the built-in handlings",
         {DefaultHandling::pendingAllow, DefaultHandling::pendingAllow, DefaultHandling::pendingBlock},
         false,
         "handling pending_allow pending_allow pending_block",
         "paused 0"},
        {"each text in its place, paused",
         {DefaultHandling::allow, DefaultHandling::block, DefaultHandling::pendingBlock},
         true,
         "handling allow block pending_block",
         "paused 1"},
    };
    // One const manager serves both cases, so a push leaves no state in it that changes the next
    // push.
    const RuleSyncManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto extension = std::make_shared<RecordingExtension>();
        // The three handlings go into the handling line in argument order. A true result goes with
        // a push to at least one proxy.
        ASSERT_TRUE(manager.pushRules({extension}, {}, c.handlings[0], c.handlings[1], c.handlings[2], c.paused));
        // An empty rule set is still one chunk: the encoded empty array.
        EXPECT_EQ(extension->lines(), (std::vector<std::string>{c.pausedLine, c.handlingLine, "chunk 0/1", "complete"}));
        ASSERT_EQ(extension->chunks().size(), 1u);
        EXPECT_TRUE(bplist::decode<std::vector<Rule>>(extension->chunks().front()).empty());
    }
}

TEST(RuleSyncManagerTest, ARuleSetAboveOneChunkArrivesWholeInIndexOrder) {
    // 5000 rules are enough to encode to more than one chunk, as the next assertion checks.
    const auto rules = makeTestRules(5000);
    const Bytes payload = bplist::encode(rules);
    ASSERT_GT(payload.size(), RuleSyncManager::maxChunkSize) << "the test needs a payload of two chunks";
    auto extension = std::make_shared<RecordingExtension>();
    ASSERT_TRUE(RuleSyncManager().pushRules({extension}, rules, DefaultHandling::allow, DefaultHandling::allow,
                                            DefaultHandling::allow, false));
    // Chunk lines show the index and the total count, and chunks are sent in index order between
    // the handling line and the completion.
    EXPECT_EQ(extension->pushLines(),
              (std::vector<std::string>{"paused 0", "handling allow allow allow", "chunk 0/2", "chunk 1/2", "complete"}));
    // The first chunk is full and the second holds the remainder, so together they hold the whole
    // payload.
    EXPECT_EQ(sizesOf(extension->chunks()),
              (std::vector<std::size_t>{RuleSyncManager::maxChunkSize, payload.size() - RuleSyncManager::maxChunkSize}));
    EXPECT_EQ(bplist::decode<std::vector<Rule>>(joined(extension->chunks())), rules);
}

// Two proxies writing into one shared record, to see the order across them.
class SharedRecord {
public:
    // Only the calls that make up a push's sequence are noted, each prefixed with the proxy's
    // name; the other calls do nothing.
    class Proxy final : public ExtensionHealthProtocol {
    public:
        Proxy(SharedRecord& record, std::string name) : record_(record), name_(std::move(name)) {}
        void heartbeat() override {}
        void retryEndpointSecurityStartup() override {}
        void markUnhealthy(std::string) override {}
        void syncRulesChunk(Bytes, std::int32_t index, std::int32_t) override { note("chunk " + std::to_string(index)); }
        void syncComplete() override { note("complete"); }
        void clearRulesAndDecisions() override {}
        void setDefaultHandling(std::string, std::string, std::string) override { note("handling"); }
        void setProtectionPaused(bool) override { note("paused"); }
        void setDaemonIdentity(std::int32_t, std::uint32_t) override {}

    private:
        // Both proxies append to the one shared list, so the list keeps the order across proxies.
        void note(const std::string& what) { record_.lines.push_back(name_ + " " + what); }
        SharedRecord& record_;
        std::string name_;
    };
    std::vector<std::string> lines;
};

TEST(RuleSyncManagerTest, EachProxyReceivesTheWholeSequenceBeforeTheNext) {
    SharedRecord record;
    const std::vector<std::shared_ptr<ExtensionHealthProtocol>> proxies{
        std::make_shared<SharedRecord::Proxy>(record, "first"), std::make_shared<SharedRecord::Proxy>(record, "second")};
    // The push is synchronous here: the record is complete when `pushRules` returns.
    ASSERT_TRUE(RuleSyncManager().pushRules(proxies, makeTestRules(3), DefaultHandling::allow, DefaultHandling::allow,
                                            DefaultHandling::allow, false));
    EXPECT_EQ(record.lines, (std::vector<std::string>{"first paused", "first handling", "first chunk 0", "first complete",
                                                      "second paused", "second handling", "second chunk 0",
                                                      "second complete"}));
}

TEST(RuleSyncManagerTest, WithNobodyToSendToItOnlySaysSo) {
    log::LogCapture capture;
    // An empty proxy list gives false and one log line under "rule-sync".
    EXPECT_FALSE(RuleSyncManager().pushRules({}, makeTestRules(3), DefaultHandling::allow, DefaultHandling::allow,
                                             DefaultHandling::allow, false));
    EXPECT_EQ(capture.messages("rule-sync"), std::vector<std::string>{"No extensions registered, skipping rule push"});
}

} // namespace
