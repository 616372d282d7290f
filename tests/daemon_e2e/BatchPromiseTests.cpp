// What the daemon's answer to an activity batch promises: "yes" only once
// the batch is in the database, so it survives the daemon being killed
// outright or stopping in order right after; "no" means it was not kept.
// The batches come from extension_batch_peer (signed as the extension),
// which streams them and says how each was answered.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "daemon_e2e/DaemonE2EFixture.hpp"

namespace pellmark::testing {
namespace {

using namespace std::chrono_literals;

constexpr int eventsPerBatch = 50;

// extension_batch_peer streaming batches into the daemon, and its answers.
class BatchStream {
public:
    BatchStream(const std::string& socket, std::string prefix)
        : prefix_(std::move(prefix)),
          peer_(EXTENSION_BATCH_PEER, {socket, prefix_, std::to_string(eventsPerBatch), "1000000"}) {}

    // Reads answers until `count` batches were answered "yes"; false when
    // the stream ended first.
    bool readUntilStored(int count) {
        while (stored() < count) {
            if (!readOne()) return false;
        }
        return true;
    }
    // Reads the remaining answers, up to "end".
    bool readToEnd() {
        while (!ended_) {
            if (!readOne()) return false;
        }
        return true;
    }
    int stored() const {
        int count = 0;
        for (const auto& [batch, answer] : answers_) count += answer == "yes";
        return count;
    }
    const std::map<int, std::string>& answers() const { return answers_; }
    std::string batchPrefix(int batch) const { return prefix_ + "/batch-" + std::to_string(batch) + "/"; }

private:
    bool readOne() {
        const auto line = peer_.readLine(waitLimit);
        if (!line) return false;
        if (*line == "end") {
            ended_ = true;
        } else if (line->rfind("batch ", 0) == 0) {
            const auto space = line->find(' ', 6);
            answers_[std::stoi(line->substr(6, space - 6))] = line->substr(space + 1);
        }
        return true;
    }

    const std::string prefix_;
    ChildProcess peer_;
    std::map<int, std::string> answers_;
    bool ended_ = false;
};

// Every batch answered "yes" is stored whole; every batch answered "no" is
// not stored at all. A batch without an answer may be either.
void expectAnswersKept(const DaemonDatabaseFile& database, const BatchStream& stream) {
    for (const auto& [batch, answer] : stream.answers()) {
        const auto count = database.activityCountUnder(stream.batchPrefix(batch));
        if (answer == "yes") {
            EXPECT_EQ(count, eventsPerBatch) << "batch " << batch << " was answered yes";
        } else if (answer == "no") {
            EXPECT_EQ(count, 0) << "batch " << batch << " was answered no";
        }
    }
}

TEST_F(RootDaemonE2ETest, EveryBatchAnsweredBeforeAKillIsStoredAndTheDatabaseOpensWithoutRecovery) {
    ASSERT_TRUE(startDaemon());
    BatchStream stream(extensionSocket(), "/e2e/killed");
    ASSERT_TRUE(stream.readUntilStored(20));
    daemon_->kill();
    ASSERT_TRUE(stream.readToEnd());

    ASSERT_TRUE(startDaemon());
    EXPECT_EQ(database_.quarantinedFiles(), std::vector<std::string>{});
    EXPECT_EQ(daemon_->countInLog("Database quarantined"), 0u);
    ASSERT_EQ(stopDaemon(), 0);
    RecordProperty("batchesStored", stream.stored());
    expectAnswersKept(database_, stream);
}

TEST_F(RootDaemonE2ETest, SigtermWithBatchesUnderWayEndsWithZeroAndKeepsEveryAnsweredBatch) {
    ASSERT_TRUE(startDaemon());
    BatchStream stream(extensionSocket(), "/e2e/stopped");
    ASSERT_TRUE(stream.readUntilStored(10));
    const auto signalled = std::chrono::steady_clock::now();
    daemon_->signal(SIGTERM);
    EXPECT_EQ(daemon_->wait(), 0);
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(stream.readToEnd());

    // The final writes have 5 s; the rest of the stop is quick. The bound
    // asserted leaves room for a loaded machine, the log says whether the
    // writes kept to theirs.
    EXPECT_LT(took, 15s);
    EXPECT_EQ(daemon_->countInLog("did not finish within 5 seconds"), 0u);
    EXPECT_EQ(daemon_->countInLog("ActivityPersistenceBatcher final flush completed"), 1u);
    EXPECT_EQ(daemon_->countInLog("Daemon shutdown complete"), 1u);
    RecordProperty("batchesStored", stream.stored());
    expectAnswersKept(database_, stream);
}

} // namespace
} // namespace pellmark::testing
