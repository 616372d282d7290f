// Notifications posted by real other processes (notify_test_peer) and
// observed here through inotify.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dispatch/EventLoop.hpp"
#include "platform/log/LogCapture.hpp"
#include "platform/notify/RealNotificationCenter.hpp"
#include "platform/system/FileDescriptor.hpp"
#include "platform/system/RuntimeDirectory.hpp"
#include "support/ChildProcess.hpp"
#include "support/ReachableProgramCopy.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// The uid and the gid (below) that the peer runs under in the tests that post as another user.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;
// The name that FileModeDecidesWhoMayPost prepares with mode 0644, so only its owner may post it.
const std::string shutdownName = "dev.dromlex.tolvane.extension.shutdown";

// Each test gets a fresh temporary directory open to every user, an event loop with one queue, and
// a center watching directory/notify. notifyDirectory uses directory, queue uses loop, and center
// uses both loop and notifyDirectory, so these members must keep their declaration order.
class NotificationCenterTest : public ::testing::Test {
protected:
    // Runs `notify_test_peer post` and returns its exit status. Another
    // user runs a copy it can reach wherever the build tree lives.
    int postFromPeer(const std::string& name, std::optional<uid_t> uid = std::nullopt) {
        // The reachable copy is made once per fixture, on the first post that gives a uid, and
        // reused after that.
        if (uid && !reachablePeer) reachablePeer.emplace(NOTIFY_TEST_PEER);
        ChildProcess peer(uid ? reachablePeer->path() : NOTIFY_TEST_PEER, {"post", notifyDirectory, name}, uid,
                          uid ? std::optional<gid_t>(nogroup) : std::nullopt);
        return peer.wait();
    }

    // Runs the watch until `done` holds.
    bool runUntil(const std::function<bool()>& done) {
        // Gives up after 10 seconds. Each runOne waits at most 20 ms, so done() is checked again
        // often, and a false result lets callers ASSERT on the timeout.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            loop.runOne(std::chrono::milliseconds(20));
        }
    }

    // Counts the deliveries of one name, on a queue of the watch's own loop.
    std::shared_ptr<std::atomic<int>> observe(const std::string& name) {
        auto count = std::make_shared<std::atomic<int>>(0);
        // The callback holds its own reference to the counter, so it stays valid whatever the
        // caller does with the returned pointer. The token is dropped, so the observer stays
        // registered for the rest of the fixture.
        center.registerObserver(name, *queue, [count] { ++*count; });
        return count;
    }

    std::optional<ReachableProgramCopy> reachablePeer;
    TemporaryDirectory directory{FolderAccess::everyone};
    std::string notifyDirectory = directory.path() + "/notify";
    EventLoop loop;
    const std::unique_ptr<Executor> queue = loop.makeQueue();
    RealNotificationCenter center{loop, notifyDirectory};
};

TEST_F(NotificationCenterTest, PostsReachTheObserversOfTheirNameOnTheirExecutor) {
    EventLoop delivery;
    const auto deliveryQueue = delivery.makeQueue();
    // A second loop on its own thread, used to show that a delivery runs on the observer's
    // executor and not on the thread running the watch.
    std::thread deliveryThread([&] { delivery.run(); });
    std::atomic<int> readyCount{0};
    std::atomic<std::thread::id> readyThread;
    const auto token = center.registerObserver("dev.dromlex.tolvane.extension.esReady", *deliveryQueue, [&] {
        readyThread = std::this_thread::get_id();
        ++readyCount;
    });
    auto other = observe("dev.dromlex.tolvane.extension.fdaRetry");
    auto sentinel = observe("sentinel");

    ASSERT_EQ(postFromPeer("dev.dromlex.tolvane.extension.esReady"), 0);
    // inotify keeps order: once the later post is seen, the earlier one was.
    ASSERT_EQ(postFromPeer("sentinel"), 0);
    // Only the watch loop is driven here; the esReady delivery goes through deliveryQueue on the
    // other thread.
    ASSERT_TRUE(runUntil([&] { return *sentinel == 1; }));
    const auto deliveryThreadId = deliveryThread.get_id();
    // The delivery queue is serial: once this runs, a delivery posted to it
    // before has run too.
    std::promise<void> drained;
    deliveryQueue->post([&] { drained.set_value(); });
    EXPECT_EQ(drained.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The delivery thread is stopped and joined before the counts and the thread id are checked.
    delivery.stop();
    deliveryThread.join();
    center.cancel(token);

    EXPECT_EQ(readyCount, 1);
    EXPECT_EQ(readyThread.load(), deliveryThreadId);
    // An observer of a different name hears nothing.
    EXPECT_EQ(*other, 0);
}

TEST_F(NotificationCenterTest, CancelledObserversHearNothingMore) {
    auto cancelled = std::make_shared<std::atomic<int>>(0);
    const auto token = center.registerObserver("name", *queue, [cancelled] { ++*cancelled; });
    auto kept = observe("name");
    auto sentinel = observe("sentinel");
    center.cancel(token);
    center.cancel(token); // unknown by now: ignored

    ASSERT_EQ(postFromPeer("name"), 0);
    ASSERT_EQ(postFromPeer("sentinel"), 0);
    ASSERT_TRUE(runUntil([&] { return *sentinel == 1; }));
    EXPECT_EQ(*kept, 1);
    EXPECT_EQ(*cancelled, 0);
}

TEST_F(NotificationCenterTest, AnObserverThatThrowsIsLoggedAsAFaultAndDeliveryGoesOn) {
    const struct Case {
        std::string name; // of the notification, after what its observer throws
        std::function<void()> raise;
        std::string description; // as the fault line gives it
    } cases[] = {
        {"standard-exception", [] { throw std::runtime_error("observer broke"); }, "observer broke"},
        {"something-else", [] { throw 7; }, "an exception of a type not derived from std::exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case, taking only fault lines, so each case sees exactly its own fault
        // message.
        log::LogCapture capture(log::LogLevel::fault); // faults only
        const std::string& name = c.name;
        const auto throwing = center.registerObserver(name, *queue, c.raise);
        auto kept = observe(name);
        auto sentinel = observe("sentinel");

        ASSERT_EQ(postFromPeer(name), 0);
        ASSERT_EQ(postFromPeer("sentinel"), 0);
        ASSERT_TRUE(runUntil([&] { return *sentinel == 1; }));
        // The throwing observer shares the name with this one, so a count of 1 shows the throw did
        // not stop delivery to the other observer.
        EXPECT_EQ(*kept, 1) << "the other observer of the name missed the post";
        EXPECT_EQ(capture.messages("notify"),
                  (std::vector<std::string>{"The observer of " + name + " threw: " + c.description}));
        center.cancel(throwing);
    }
}

TEST_F(NotificationCenterTest, FileModeDecidesWhoMayPost) {
    // Changing the file owner and running the peer as another user both need root.
    if (::geteuid() != 0) GTEST_SKIP() << "posting as another user needs root";
    // Mode 0644 lets only the owner post; 0660 with the nogroup group also lets the peer, which
    // runs in that group, post "group-posted".
    center.preparePosting(shutdownName, 0644);
    center.preparePosting("group-posted", 0660, nogroup);
    center.preparePosting("sentinel", 0644);
    auto shutdown = observe(shutdownName);
    auto groupPosted = observe("group-posted");
    auto sentinel = observe("sentinel");

    // The test expects the peer to exit with 3 when it may not post the name.
    EXPECT_EQ(postFromPeer(shutdownName, nobody), 3) << "an unprivileged user posted a root-only name";
    EXPECT_EQ(postFromPeer("group-posted", nobody), 0);
    ASSERT_EQ(postFromPeer("sentinel"), 0);
    ASSERT_TRUE(runUntil([&] { return *sentinel == 1; }));
    EXPECT_EQ(*shutdown, 0);
    EXPECT_EQ(*groupPosted, 1);

    // The owner's own post of the same name is still delivered.
    ASSERT_EQ(postFromPeer(shutdownName), 0);
    ASSERT_TRUE(runUntil([&] { return *shutdown == 1; }));
}

TEST_F(NotificationCenterTest, PreparingReplacesAFileSomeoneElseMade) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file for another user needs root";
    const std::string path = notifyDirectory + "/" + shutdownName;
    std::filesystem::create_directories(notifyDirectory);
    { FileDescriptor planted(::open(path.c_str(), O_WRONLY | O_CREAT, 0666)); }
    ASSERT_EQ(::chown(path.c_str(), nobody, nogroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

    center.preparePosting(shutdownName, 0644);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(NotificationCenterTest, RefusesNamesThatAreNotPlainFileNames) {
    // Empty, the dot entries, names with a slash, 256 characters, and an embedded NUL; all must be
    // refused both for posting and for observing.
    const std::vector<std::string> names = {"", ".", "..", "a/b", "../escape", std::string(256, 'n'), std::string("a\0b", 3)};
    for (const auto& name : names) {
        EXPECT_THROW(center.post(name), NotifyError) << name;
        EXPECT_THROW(center.registerObserver(name, *queue, [] {}), NotifyError) << name;
    }
    // Nothing was created outside the notify directory by the "../escape" name.
    EXPECT_FALSE(std::filesystem::exists(directory.path() + "/escape"));
}

TEST(RuntimeDirectoryTest, FollowsTolvaneRoot) {
    // The value is copied into previous because a later setenv may invalidate the pointer getenv
    // returned.
    const char* saved = std::getenv("TOLVANE_ROOT");
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("TOLVANE_ROOT", "/tmp/dev-root", 1);
    EXPECT_EQ(runtimeDirectory(), "/tmp/dev-root/run/tolvane");
    EXPECT_EQ(RealNotificationCenter::defaultDirectory(), "/tmp/dev-root/run/tolvane/notify");
    ::setenv("TOLVANE_ROOT", "", 1);
    EXPECT_EQ(runtimeDirectory(), "/run/tolvane");
    ::unsetenv("TOLVANE_ROOT");
    EXPECT_EQ(runtimeDirectory(), "/run/tolvane");
    // The variable is restored only if it was set before the test.
    if (saved != nullptr) ::setenv("TOLVANE_ROOT", previous.c_str(), 1);
}

} // namespace
