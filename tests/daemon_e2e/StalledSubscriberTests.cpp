// An application that subscribes to the live activity stream and then
// never reads its connection again (app_client_peer "stall"), while
// extension_batch_peer streams more activity than the connection's bounded
// outgoing queue holds: the daemon still answers every batch once it is
// stored, and the pushes the queue refuses are counted in one log line,
// not one each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon_e2e/DaemonE2EFixture.hpp"

namespace pellmark::testing {
namespace {

TEST_F(RootDaemonE2ETest, ASubscriberThatNeverReadsHoldsUpNeitherAnswersNorStorageAndItsDropsAreLoggedOnce) {
    ASSERT_TRUE(startDaemon());
    ChildProcess application(APP_CLIENT_PEER, {applicationSocket(), "stall", "/"});
    ASSERT_EQ(application.readLine(waitLimit), "subscribeToActivity:withReply: true -");
    ASSERT_EQ(application.readLine(waitLimit), "stalled");

    // Long targets, so that the pushes pass the queue's 64 MiB in all
    // while each collection stays below the largest frame.
    const std::string prefix = "/srv/stalled/" + std::string(1500, 'p');
    constexpr int batches = 60;
    constexpr int eventsPerBatch = 1000;
    ChildProcess extension(EXTENSION_BATCH_PEER,
                           {extensionSocket(), prefix, std::to_string(eventsPerBatch), std::to_string(batches)});
    std::vector<std::string> answers;
    while (const auto line = extension.readLine(waitLimit)) {
        if (*line == "end") break;
        answers.push_back(*line);
    }
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(batches));
    for (const std::string& answer : answers) EXPECT_TRUE(answer.ends_with(" yes")) << answer;
    EXPECT_EQ(database_.activityCountUnder(prefix), batches * eventsPerBatch);

    ASSERT_TRUE(daemon_->waitForLog("App stream pushes dropped: 1 so far"));
    EXPECT_EQ(daemon_->countInLog("App stream pushes dropped: 1 so far"), 1u);
    EXPECT_EQ(daemon_->countInLog("App stream proxy error"), 0u);
}

} // namespace
} // namespace pellmark::testing
