// Frames that break the protocol, written on raw sockets against a real
// connection: each closes that connection with a log line, and the other
// connections of the process go on.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "foundation/coding/BinaryPlist.hpp"
#include "platform/ipc/FrameBytes.hpp"
#include "platform/ipc/IpcListener.hpp"
#include "platform/ipc/IpcTestSupport.hpp"
#include "platform/log/LogCapture.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// Wraps the raw envelope bytes in a frame with no attachments, so a case can send bytes that are
// not a property list at all.
Bytes frame(const Bytes& envelope) { return frameOf(envelope); }

// Encodes the dictionary as a binary property list and frames it with the given attachments; the
// bad envelopes below are built with this.
Bytes envelopeFrame(const Dictionary& envelope, const std::vector<Bytes>& attachments = {}) {
    return frameOf(bplist::write(envelope), attachments);
}

Dictionary envelope(std::initializer_list<std::pair<std::string, Value>> entries) {
    Dictionary dictionary;
    for (const auto& [key, value] : entries) dictionary.set(key, value);
    return dictionary;
}

// Loops because a stream send may take only part of the buffer; MSG_NOSIGNAL turns a write to a
// closed peer into an error instead of a SIGPIPE that would kill the test process.
void writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // A failed or empty send fails the test here and returns from this function.
        ASSERT_GT(count, 0);
        done += static_cast<std::size_t>(count);
    }
}

// True once the other end closed; reads and drops whatever came before.
bool closedByPeer(int fd) {
    std::uint8_t buffer[4096];
    for (;;) {
        // MSG_DONTWAIT keeps this check from blocking the event loop that runUntil keeps turning:
        // EAGAIN means still open, 0 means an orderly close, and any other error (for example a
        // reset) counts as closed too.
        const ssize_t count = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (count == 0) return true;
        if (count < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

FileDescriptor rawConnect(const std::string& path) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed first and at most size minus one bytes are copied, so the path always
    // ends with a terminating zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // A failed connect is recorded but the descriptor is still returned, so the case goes on and
    // fails on its own checks.
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    return fd;
}

class ProtocolAbuseTest : public ::testing::Test, public IpcFixture {
protected:
    // Each test gets its own directory, so the socket path never collides with another test.
    TemporaryDirectory directory{FolderAccess::everyone};
    std::string socketPath = directory.path() + "/service.sock";
    // Collects the log lines the cases check; each case clears it so a line from an earlier case
    // cannot satisfy a later one.
    log::LogCapture capture;
};

TEST_F(ProtocolAbuseTest, ServerClosesOnBadFramesAndServesOthers) {
    auto service = std::make_shared<TestService>(loop);
    // The accept handler below exports the real test service, so well-formed frames would reach it
    // and be counted.
    auto listener = IpcListener::service(loop, socketPath, {0600, std::nullopt});
    listener->setAcceptHandler([&](const std::shared_ptr<IpcConnection>& connection) {
        connection->setExportedInterface(serviceInterface());
        connection->setExportedObject(service);
        return true;
    });
    listener->resume();

    // An argument list of one slot is Array{Value(Array{...})}: written
    // Array{Array{...}}, clang takes it for a copy of the inner array.
    const struct Case {
        const char* name;
        Bytes bytes;
        // A piece of the ipc log line that must appear before the connection counts as rejected
        // for this reason.
        const char* logged;
    } cases[] = {
        {"oversized length", Bytes{0xFF, 0xFF, 0xFF, 0xF0}, "exceeds the limit"},
        {"no parts", frameNumbers({4, 0}), "part count is out of range"},
        {"parts longer than the frame", frameNumbers({12, 2, 0, 5}), "parts are longer than the frame"},
        {"not a property list", frame(Bytes{'a', 'b', 'c', 'd', 'e'}), "garbage frame"},
        {"empty envelope", frame({}), "garbage frame"},
        {"envelope not a dictionary", frame(bplist::write(Value(Array{}))), "garbage frame"},
        {"unknown kind", envelopeFrame(envelope({{"kind", "shout"}})), "garbage frame"},
        {"unknown selector", envelopeFrame(envelope({{"kind", "oneway"}, {"selector", "nope"}, {"arguments", Array{}}})),
         "unknown selector nope"},
        {"argument of the wrong kind",
         envelopeFrame(envelope({{"kind", "call"}, {"id", 1}, {"selector", "echo:"}, {"arguments", Array{Value(Array{"text"})}}})),
         "echo:: Argument 0 is not a data"},
        {"data inside the envelope",
         envelopeFrame(envelope({{"kind", "call"}, {"id", 1}, {"selector", "echo:"}, {"arguments", Array{Value(Array{Bytes{1}})}}})),
         "echo:: Argument 0 is not a data"},
        {"data naming no attachment",
         envelopeFrame(envelope({{"kind", "call"}, {"id", 1}, {"selector", "echo:"}, {"arguments", Array{Value(Array{1})}}}),
                       {Bytes{1}}),
         "echo:: Argument 0 names no attachment of the frame"},
        {"missing argument",
         envelopeFrame(envelope({{"kind", "oneway"}, {"selector", "record:index:"}, {"arguments", Array{Array{}, Array{}}}})),
         "Argument 0 is missing"},
        {"call sent one-way",
         envelopeFrame(envelope({{"kind", "oneway"}, {"selector", "echo:"}, {"arguments", Array{Value(Array{})}}})),
         "has a reply but came as a one-way message"},
        {"reply to a call never made",
         envelopeFrame(envelope({{"kind", "reply"}, {"id", 99}, {"selector", "echo:"}, {"arguments", Array{Value(Array{})}}})),
         "a reply to a call never made"},
        {"descriptors that never came",
         envelopeFrame(envelope({{"kind", "call"}, {"id", 1}, {"selector", "registerEndpoint:"},
                                 {"arguments", Array{Value(Array{0})}}, {"descriptors", 1}})),
         "names descriptors that did not arrive"},
    };
    // Each case opens a fresh raw connection, since the service is expected to close the one that
    // carried the bad frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        const FileDescriptor raw = rawConnect(socketPath);
        writeAll(raw.get(), c.bytes);
        // Passes only once the service has closed this connection; the raw client never reads a
        // reply.
        EXPECT_TRUE(runUntil([&] { return closedByPeer(raw.get()); }));
        EXPECT_TRUE(mentions(capture.messages("ipc"), c.logged));
    }
    // None of the bad frames, including those with a known selector, may reach the exported
    // object.
    EXPECT_EQ(service->delivered(), 0u);

    auto events = std::make_shared<ConnectionEvents>();
    // A well-formed call on a new client after all the rejections shows the listener still serves.
    auto outcome = call(serviceClient(socketPath, events), "echo:", {IpcArgument::data({42})});
    ASSERT_TRUE(runUntil([&] { return outcome->ended(); }));
    EXPECT_EQ(outcome->replies, 1);
    listener->invalidate();
}

TEST_F(ProtocolAbuseTest, ClientClosesOnBadFramesFromTheService) {
    // The first frame a service sends on a new connection; the cases below send garbage before it,
    // after it, or a reply in its place.
    const Bytes accept = envelopeFrame(envelope({{"kind", "accept"}}));
    const Bytes garbage = frame(Bytes{1, 2, 3});
    const struct Case {
        const char* name;
        Bytes bytes;
        IpcError::Code callError;
        bool invalidated;
    } cases[] = {
        {"garbage after accepting", [&] { Bytes b = accept; b.insert(b.end(), garbage.begin(), garbage.end()); return b; }(),
         IpcError::Code::interrupted, false},
        {"garbage instead of accepting", garbage, IpcError::Code::invalidated, true},
        {"speaking before accepting",
         envelopeFrame(envelope({{"kind", "reply"}, {"id", 1}, {"selector", "echo:"}, {"arguments", Array{Value(Array{})}}})),
         IpcError::Code::invalidated, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        // A fake service: a plain listening socket that says what the case says.
        std::filesystem::remove(socketPath);
        // Non-blocking, so the accept4 poll inside runUntil returns at once while the client has
        // not yet connected.
        FileDescriptor server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::listen(server.get(), 4), 0);

        auto events = std::make_shared<ConnectionEvents>();
        auto connection = serviceClient(socketPath, events);
        // The call is queued before the fake service accepts, so it is pending when the bad bytes
        // arrive and must end with exactly one error.
        auto outcome = call(connection, "echo:", {IpcArgument::absent()});
        FileDescriptor accepted;
        ASSERT_TRUE(runUntil([&] {
            // Polled on each loop turn; the result stays invalid until the client's connect
            // arrives.
            accepted.reset(::accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
            return accepted.valid();
        }));
        writeAll(accepted.get(), c.bytes);
        ASSERT_TRUE(runUntil([&] { return outcome->ended(); }));
        // Lets the connection's remaining events run before the counts are checked.
        drain();
        EXPECT_EQ(outcome->errors, 1);
        EXPECT_EQ(outcome->error, c.callError);
        // Exactly one of invalidation and interruption is reported, depending on whether the
        // accept frame came first.
        EXPECT_EQ(events->invalidations, c.invalidated ? 1 : 0);
        EXPECT_EQ(events->interruptions, c.invalidated ? 0 : 1);
        EXPECT_TRUE(mentions(capture.messages("ipc"), "Closing the connection"));
        // Closed and drained here so the next case starts with no client left on the loop.
        connection->invalidate();
        drain();
    }
}

} // namespace
