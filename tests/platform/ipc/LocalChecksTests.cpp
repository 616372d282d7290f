// What is decided without a peer: messages that do not fit the interface,
// configuration order, and frames: cutting a byte stream into them and
// describing them for writing.
#include <gtest/gtest.h>

#include "foundation/coding/BinaryPlist.hpp"
#include "platform/ipc/FrameBytes.hpp"
#include "platform/ipc/FrameLayout.hpp"
#include "platform/ipc/FrameReader.hpp"
#include "platform/ipc/IpcTestSupport.hpp"
#include "platform/ipc/OutgoingFrame.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// Checks what is settled without any peer process. Outgoing messages are validated against the
// service interface before any connect, setters throw after resume, and interfaces reject bad
// selectors. FrameReader must cut hand-built frames out of streams fed in arbitrary piece sizes
// and refuse oversized or inconsistent ones. OutgoingFrame's scatter-gather description and size
// checks must match the layout FrameBytes builds. The cut and gathered helpers drive FrameReader
// and OutgoingFrame one buffer or one batch of iovecs at a time.
class LocalChecksTest : public ::testing::Test, public IpcFixture {};

TEST_F(LocalChecksTest, MessagesThatDoNotFitTheInterfaceFailWithoutConnecting) {
    IpcConnectionLimits limits;
    // A 1024-byte frame limit, so the 2048-byte echo: argument in the last case is too large.
    limits.maxFrameBytes = 1024;
    auto events = std::make_shared<ConnectionEvents>();
    // Nothing listens here: a message that got as far as connecting would
    // invalidate the connection.
    auto connection = serviceClient("/nonexistent/service.sock", events, limits);

    // Each case gives a selector, its arguments, whether it is made as a call or a one-way send,
    // and the error code that must come back.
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
    // One proxy per case, so each outcome counts only its own errors; drain delivers the error on
    // the loop, and exactly one error with no reply is required.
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
    // No invalidation means no case got as far as connecting.
    EXPECT_EQ(events->invalidations, 0);
}

TEST_F(LocalChecksTest, ConfigurationAfterResumeIsRefused) {
    // Neither an interface nor handlers are set; the test only needs the setters to throw
    // std::logic_error once resume has run.
    auto connection = IpcConnection::toService(loop, "/nonexistent/service.sock");
    connection->resume();
    EXPECT_THROW(connection->setInvalidationHandler([] {}), std::logic_error);
    EXPECT_THROW(connection->setInterruptionHandler([] {}), std::logic_error);
    EXPECT_THROW(connection->setExportedObject(nullptr), std::logic_error);
}

// Constructing an IpcInterface throws std::invalid_argument for a selector named twice and for an
// empty selector name.
TEST(IpcInterfaceTest, RefusesRepeatedOrEmptySelectors) {
    EXPECT_THROW(IpcInterface("I", {SelectorDescription::oneWay("a"), SelectorDescription::oneWay("a")}),
                 std::invalid_argument);
    EXPECT_THROW(IpcInterface("I", {SelectorDescription::oneWay("")}), std::invalid_argument);
}

// A frame as the tests compare it: envelope bytes and attachment list, with defaulted member-wise
// equality.
struct CutFrame {
    Bytes envelope;
    std::vector<Bytes> attachments;
    bool operator==(const CutFrame&) const = default;
};

// What cut returns: the frames read, the reader's last status, its malformation text if it
// refused, and whether it was idle at the end.
struct Cut {
    std::vector<CutFrame> frames;
    FrameReader::Status last = FrameReader::Status::needMore;
    std::string malformation;
    bool idle = false;
};

// Feeds `stream` to a reader in pieces of `piece` bytes and collects frames,
// until the stream ends or the reader refuses it.
Cut cut(const Bytes& stream, std::size_t piece, std::size_t limit) {
    FrameReader reader(limit, 64);
    Cut result;
    FrameReader::Frame frame;
    std::size_t offset = 0;
    while (offset < stream.size()) {
        // Copies into the reader's own buffer, capped by piece, by that buffer's size and by what
        // is left, so one copy never overruns either side.
        const auto target = reader.buffer();
        const std::size_t count = std::min({piece, target.size(), stream.size() - offset});
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(offset), count, target.begin());
        reader.commit(count);
        offset += count;
        // One commit can complete several frames, so next is called until it asks for more; any
        // status other than frame or needMore ends the cut and records the malformation text.
        for (;;) {
            result.last = reader.next(frame);
            if (result.last == FrameReader::Status::needMore) break;
            if (result.last != FrameReader::Status::frame) {
                result.malformation = reader.malformation();
                return result;
            }
            result.frames.push_back({frame.envelope, frame.attachments});
        }
    }
    // Reached only when the whole stream was accepted; the receive-size test expects true here
    // after a stream of whole frames.
    result.idle = reader.idle();
    return result;
}

const std::vector<CutFrame>& sampleFrames() {
    // Sizes sit around 64 bytes, with an empty envelope, a one-byte envelope, empty attachments,
    // several attachments and a 5000-byte attachment.
    static const std::vector<CutFrame> frames = {
        {{}, {}},
        {{1}, {}},
        {patternBytes(63, 1), {{}}},
        {patternBytes(64, 2), {patternBytes(64, 3), {}, {7}}},
        {patternBytes(1000, 4), {patternBytes(5000, 5)}},
        {{9, 9}, {patternBytes(200, 6), patternBytes(63, 7)}},
    };
    return frames;
}

Bytes streamOf(const std::vector<CutFrame>& frames) {
    Bytes stream;
    for (const auto& frame : frames) {
        const Bytes bytes = frameOf(frame.envelope, frame.attachments);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    return stream;
}

TEST(FrameReaderTest, CutsFramesWhateverTheReceiveSizes) {
    const Bytes stream = streamOf(sampleFrames());
    // Runs from one byte to more than the whole stream; 3 and 5 split the 4-byte length fields
    // across commits.
    for (const std::size_t piece : {1u, 3u, 4u, 5u, 64u, 100000u}) {
        const Cut result = cut(stream, piece, 8192);
        EXPECT_EQ(result.frames, sampleFrames()) << "pieces of " << piece;
        EXPECT_TRUE(result.idle) << "pieces of " << piece;
    }
}

TEST(FrameReaderTest, RefusesALengthAboveTheLimitBeforeReadingTheBody) {
    // Only the 4-byte length 4097, one above the 4096 limit, is fed, so oversized must be decided
    // from the length alone.
    const Cut result = cut(frameNumbers({4097}), 4, 4096); // announced, never sent
    EXPECT_TRUE(result.frames.empty());
    EXPECT_EQ(result.last, FrameReader::Status::oversized);
}

TEST(FrameReaderTest, RefusesPartsThatDoNotAddUpToTheFrame) {
    // A body holds a 4-byte part count, then 4 bytes per part length, then the parts. For example,
    // {8, 2} needs 4 + 8 = 12 bytes of header. {12, 2, 0, 5} leaves 0 bytes for parts totalling 5,
    // and {13, 1, 0} leaves 5 bytes that no part covers.
    const struct Case {
        const char* name;
        Bytes stream;
        const char* malformation;
    } cases[] = {
        {"empty frame", frameNumbers({0}), "too short for its part count"},
        {"no room for the part count", frameNumbers({3}), "too short for its part count"},
        {"no parts", frameNumbers({4, 0}), "part count is out of range"},
        {"more parts than a frame carries", frameNumbers({4 + 4 * 66, 66}), "part count is out of range"},
        {"no room for the part lengths", frameNumbers({8, 2}), "too short for its part lengths"},
        {"parts longer than the frame", frameNumbers({12, 2, 0, 5}), "parts are longer than the frame"},
        {"parts shorter than the frame", frameNumbers({13, 1, 0}), "parts are shorter than the frame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good frame first: the bad one is refused wherever it starts.
        Bytes stream = frameOf({1, 2}, {{3}});
        stream.insert(stream.end(), c.stream.begin(), c.stream.end());
        // Pieces of 3 bytes, so the bad header straddles several commits.
        const Cut result = cut(stream, 3, 4096);
        // The leading good frame is still delivered before the refusal.
        EXPECT_EQ(result.frames, (std::vector<CutFrame>{{{1, 2}, {{3}}}}));
        EXPECT_EQ(result.last, FrameReader::Status::malformed);
        EXPECT_NE(result.malformation.find(c.malformation), std::string::npos) << result.malformation;
    }
}

// The bytes an OutgoingFrame describes from `offset` on, gathered into
// `room` entries at a time.
Bytes gathered(const OutgoingFrame& frame, std::size_t offset, std::size_t room) {
    Bytes bytes;
    std::vector<iovec> parts(room);
    for (;;) {
        std::size_t used = 0;
        // gather fills up to parts.size() iovecs starting at offset, reports how many it used, and
        // returns true once the frame's end is included; the loop advances offset by each length
        // and asks again.
        const bool whole = frame.gather(offset, parts, used);
        for (std::size_t i = 0; i < used; ++i) {
            const auto* first = static_cast<const std::uint8_t*>(parts[i].iov_base);
            bytes.insert(bytes.end(), first, first + parts[i].iov_len);
            offset += parts[i].iov_len;
        }
        if (whole) return bytes;
        if (used == 0) return bytes; // no progress: the caller's check fails
    }
}

TEST(FrameReaderTest, ReadsBackWhatOutgoingFrameWrites) {
    Dictionary envelope;
    envelope.set("selector", "echo:");
    for (const auto& frame : sampleFrames()) {
        // The expected bytes are the same envelope serialised with bplist::write and laid out by
        // frameOf; size counts the 4-byte length prefix and bodySize leaves it out.
        const OutgoingFrame outgoing(Value(envelope), frame.attachments);
        const Bytes expected = frameOf(bplist::write(Value(envelope)), frame.attachments);
        ASSERT_EQ(outgoing.size(), expected.size());
        EXPECT_EQ(outgoing.bodySize(), expected.size() - 4);
        // From every offset a partial write could leave, a few entries at a time.
        for (std::size_t offset = 0; offset < expected.size(); ++offset) {
            // Room 1 forces one iovec per gather, so every boundary between header, envelope and
            // attachments is crossed on its own.
            for (const std::size_t room : {1u, 2u, 8u}) {
                ASSERT_EQ(gathered(outgoing, offset, room), Bytes(expected.begin() + static_cast<std::ptrdiff_t>(offset), expected.end()))
                    << "offset " << offset << ", room " << room;
            }
        }
        // Reading the expected bytes back through FrameReader yields a single frame with the same
        // attachments.
        const Cut result = cut(expected, 7, 8192);
        ASSERT_EQ(result.frames.size(), 1u);
        EXPECT_EQ(result.frames[0].attachments, frame.attachments);
    }
}

TEST(FrameReaderTest, OutgoingFramesFitTheLimitAndTheAttachmentCount) {
    const Value envelope(Dictionary{});
    // The body of an empty envelope with no attachments. One attachment adds its 4-byte length
    // plus its bytes, so 100 bytes fit a limit of emptyBody + 104 exactly and 101 do not.
    const std::size_t emptyBody = OutgoingFrame(envelope, {}).bodySize();
    const struct Case {
        const char* name;
        std::vector<Bytes> attachments;
        std::size_t limit;
        bool fits;
    } cases[] = {
        {"exactly the limit", {Bytes(100)}, emptyBody + 4 + 100, true},
        {"a byte above the limit", {Bytes(101)}, emptyBody + 4 + 100, false},
        {"as many attachments as a frame carries", std::vector<Bytes>(frames::maxAttachments), 1 << 20, true},
        {"one attachment more", std::vector<Bytes>(frames::maxAttachments + 1), 1 << 20, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutgoingFrame(envelope, c.attachments).fits(c.limit), c.fits) << c.name;
    }
}

} // namespace
