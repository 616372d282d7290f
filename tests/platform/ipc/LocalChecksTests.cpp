// What is decided without a peer: messages that do not fit the interface,
// configuration order, and cutting a byte stream into frames.
#include <gtest/gtest.h>

#include "platform/ipc/FrameReader.hpp"
#include "platform/ipc/IpcTestSupport.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

class LocalChecksTest : public ::testing::Test, public IpcFixture {};

TEST_F(LocalChecksTest, MessagesThatDoNotFitTheInterfaceFailWithoutConnecting) {
    IpcConnectionLimits limits;
    limits.maxFrameBytes = 1024;
    auto events = std::make_shared<ConnectionEvents>();
    // Nothing listens here: a message that got as far as connecting would
    // invalidate the connection.
    auto connection = serviceClient("/nonexistent/service.sock", events, limits);

    const struct Case {
        const char* name;
        std::string selector;
        IpcArguments arguments;
        bool withReply;
        IpcError::Code expected;
    } cases[] = {
        {"unknown selector", "launch:", {}, true, IpcError::Code::invalidMessage},
        {"one-way selector called", "record:index:", {IpcArgument::data({}), IpcArgument::int64(0)}, true,
         IpcError::Code::invalidMessage},
        {"selector with reply sent one-way", "echo:", {IpcArgument::absent()}, false, IpcError::Code::invalidMessage},
        {"too few arguments", "echo:", {}, true, IpcError::Code::invalidMessage},
        {"argument of another kind", "sleepFor:", {IpcArgument::text("1")}, true, IpcError::Code::invalidMessage},
        {"absent where required", "sleepFor:", {IpcArgument::absent()}, true, IpcError::Code::invalidMessage},
        {"above the frame limit", "echo:", {IpcArgument::data(Bytes(2048))}, true, IpcError::Code::messageTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = std::make_shared<CallOutcome>();
        auto proxy = connection->remoteProxy([outcome](const IpcError& error) {
            ++outcome->errors;
            outcome->error = error.code();
        });
        if (c.withReply) {
            proxy.call(c.selector, c.arguments, [outcome](IpcArguments) { ++outcome->replies; });
        } else {
            proxy.send(c.selector, c.arguments);
        }
        drain();
        EXPECT_EQ(outcome->errors, 1);
        EXPECT_EQ(outcome->replies, 0);
        EXPECT_EQ(outcome->error, c.expected);
    }
    EXPECT_EQ(events->invalidations, 0);
}

TEST_F(LocalChecksTest, ConfigurationAfterResumeIsRefused) {
    auto connection = IpcConnection::toService(loop, "/nonexistent/service.sock");
    connection->resume();
    EXPECT_THROW(connection->setInvalidationHandler([] {}), std::logic_error);
    EXPECT_THROW(connection->setInterruptionHandler([] {}), std::logic_error);
    EXPECT_THROW(connection->setExportedObject(nullptr), std::logic_error);
}

TEST(IpcInterfaceTest, RefusesRepeatedOrEmptySelectors) {
    EXPECT_THROW(IpcInterface("I", {SelectorDescription::oneWay("a"), SelectorDescription::oneWay("a")}),
                 std::invalid_argument);
    EXPECT_THROW(IpcInterface("I", {SelectorDescription::oneWay("")}), std::invalid_argument);
}

// Feeds `stream` to a reader in pieces of `piece` bytes and collects frames.
std::vector<Bytes> cut(const Bytes& stream, std::size_t piece, std::size_t limit, bool* oversized = nullptr) {
    FrameReader reader(limit, 64);
    std::vector<Bytes> frames;
    std::size_t offset = 0;
    while (offset < stream.size()) {
        const auto target = reader.buffer();
        const std::size_t count = std::min({piece, target.size(), stream.size() - offset});
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(offset), count, target.begin());
        reader.commit(count);
        offset += count;
        Bytes frame;
        for (;;) {
            const auto status = reader.next(frame);
            if (status == FrameReader::Status::needMore) break;
            if (status == FrameReader::Status::oversized) {
                if (oversized != nullptr) *oversized = true;
                return frames;
            }
            frames.push_back(frame);
        }
    }
    return frames;
}

TEST(FrameReaderTest, CutsFramesWhateverTheReceiveSizes) {
    const std::vector<Bytes> bodies = {{}, {1}, patternBytes(63, 1), patternBytes(64, 2), patternBytes(1000, 3), {9, 9}};
    Bytes stream;
    for (const auto& body : bodies) {
        std::uint8_t header[4];
        writeFrameHeader(header, static_cast<std::uint32_t>(body.size()));
        stream.insert(stream.end(), header, header + 4);
        stream.insert(stream.end(), body.begin(), body.end());
    }
    for (const std::size_t piece : {1u, 3u, 4u, 5u, 64u, 100000u}) {
        EXPECT_EQ(cut(stream, piece, 4096), bodies) << "pieces of " << piece;
    }
}

TEST(FrameReaderTest, RefusesALengthAboveTheLimitBeforeReadingTheBody) {
    Bytes stream = {0, 0, 0x10, 0x01}; // 4097 bytes announced, none sent
    bool oversized = false;
    EXPECT_TRUE(cut(stream, 4, 4096, &oversized).empty());
    EXPECT_TRUE(oversized);
}

} // namespace
