// The fanotify backend against the real kernel, with real child processes.
// Needs CAP_SYS_ADMIN (skipped without it) and marks nothing but the test's
// own temporary directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "ChildProcess.hpp"
#include "platform/es/FakeExecutableIdentityProvider.hpp"
#include "platform/es/FanotifyClient.hpp"
#include "platform/es/ProcessFacts.hpp"
#include "platform/es/RealEndpointSecurity.hpp"
#include "platform/log/LogCapture.hpp"
#include "support/AsyncTestSupport.hpp"

namespace pellmark {

// Reaches into a fanotify client for what a test cannot provoke from outside:
// a stalled event's deadline passing, and records the kernel rarely writes.
class FanotifyClientTestAccess {
public:
    static std::size_t expireOverdue(EndpointSecurityClient& client) {
        return dynamic_cast<FanotifyClient&>(client).core_->expireOverdue();
    }
    static void handleEvents(EndpointSecurityClient& client, const void* records, std::size_t length) {
        dynamic_cast<FanotifyClient&>(client).handleEvents(static_cast<const char*>(records), length);
    }
};

namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;
using testing::runChild;

const ESKernelEventType opens[] = {ESKernelEventType::authOpen};

std::string readFile(const std::string& path) {
    std::ifstream stream(path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

class FanotifyTest : public ::testing::Test {
protected:
    using Handler = std::function<void(EndpointSecurityClient&, const ESMessage&)>;
    using EarlyHandler = std::function<bool(EndpointSecurityClient&, const ESMessage&)>;

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellmark-es-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        secret_ = directory_ + "/secret";
        neighbour_ = directory_ + "/neighbour";
        std::ofstream(secret_) << "secret text";
        std::ofstream(neighbour_) << "neighbour text";
    }

    void TearDown() override {
        stopGuard();
        std::filesystem::remove_all(directory_);
    }

    // The client pointer changes under mutex_, which the delivery thread
    // takes to reach it; deleting the client waits for the handler.
    void stopGuard() {
        std::shared_ptr<EndpointSecurityClient> stopping;
        {
            std::lock_guard lock(mutex_);
            stopping = std::move(client_);
        }
        stopping.reset();
    }

    // Creates and subscribes the client; false (with the reason in
    // skipReason_) when this process may not watch. The handler is set
    // first: the kernel, not this process, decides when the first event comes.
    bool startGuard(Handler handler, EarlyHandler early = {}) {
        handler_ = std::move(handler);
        early_ = std::move(early);
        RealEndpointSecurity::Options options;
        options.scope = {{FanotifyMark::Kind::directory, directory_}};
        options.identities = identities_;
        options.clock = [time = virtualTime_] { return ESTimePoint(std::chrono::nanoseconds(time->load())); };
        security_ = std::make_unique<RealEndpointSecurity>(std::move(options));
        ESEarlyAnswer offered;
        if (early_) {
            offered = [this](const ESMessage& message) {
                EndpointSecurityClient* client = nullptr;
                {
                    std::lock_guard lock(mutex_);
                    offeredEarly_.push_back(message);
                    client = client_.get();
                }
                return early_(*client, message);
            };
        }
        auto outcome = security_->newClientAnsweringEarly(
            [this](const ESMessage& message) {
                EndpointSecurityClient* client = nullptr;
                {
                    std::lock_guard lock(mutex_);
                    seen_.push_back(message);
                    client = client_.get();
                }
                handler_(*client, message);
            },
            std::move(offered));
        if (outcome.result == ESNewClientResult::errNotPermitted) {
            skipReason_ = "fanotify needs CAP_SYS_ADMIN, which this process lacks";
            return false;
        }
        EXPECT_EQ(outcome.result, ESNewClientResult::success);
        {
            std::lock_guard lock(mutex_);
            client_ = std::move(outcome.client);
        }
        EXPECT_EQ(client_->subscribe(opens), ESReturn::success);
        return client_ != nullptr;
    }

    std::vector<ESMessage> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    std::vector<ESMessage> offeredEarly() const {
        std::lock_guard lock(mutex_);
        return offeredEarly_;
    }

    std::vector<std::string> seenPaths() const {
        std::vector<std::string> paths;
        for (const auto& message : seen()) {
            paths.push_back(message.open()->file.path.value_or("?"));
        }
        return paths;
    }

    void advanceTime(std::chrono::nanoseconds by) { virtualTime_->fetch_add(by.count()); }

    std::string directory_, secret_, neighbour_, skipReason_;
    std::shared_ptr<testing::FakeExecutableIdentityProvider> identities_ =
        std::make_shared<testing::FakeExecutableIdentityProvider>(testing::distinctIdentityFacts());
    std::shared_ptr<std::atomic<std::int64_t>> virtualTime_ = std::make_shared<std::atomic<std::int64_t>>(0);
    std::unique_ptr<RealEndpointSecurity> security_;
    std::shared_ptr<EndpointSecurityClient> client_; // changed under mutex_
    Handler handler_;
    EarlyHandler early_;
    mutable std::mutex mutex_;
    std::vector<ESMessage> seen_;         // guarded by mutex_
    std::vector<ESMessage> offeredEarly_; // guarded by mutex_
};

TEST_F(FanotifyTest, DeniesOneFileToARealProcessWhileItsNeighbourOpens) {
    if (!startGuard([this](EndpointSecurityClient& client, const ESMessage& message) {
            client.respondFlagsResult(message, message.open()->file.path == secret_ ? 0 : esAllowAllFlags, false);
        })) {
        GTEST_SKIP() << skipReason_;
    }
    ChildProcess deniedCat({"/bin/cat", secret_});
    const pid_t catPid = deniedCat.pid();
    const auto denied = deniedCat.wait();
    const auto allowed = runChild({"/bin/cat", neighbour_});

    EXPECT_NE(denied.exitStatus, 0);
    EXPECT_NE(denied.errors.find("Operation not permitted"), std::string::npos) << denied.errors;
    EXPECT_EQ(allowed.exitStatus, 0);
    EXPECT_EQ(allowed.output, "neighbour text");

    const auto messages = seen();
    ASSERT_EQ(messages.size(), 2u);
    const ESMessage& first = messages[0];
    EXPECT_EQ(first.actionType, ESActionType::auth);
    EXPECT_EQ(first.eventType, ESKernelEventType::authOpen);
    EXPECT_EQ(first.open()->file.path, secret_);
    struct stat secretStatus;
    ASSERT_EQ(::stat(secret_.c_str(), &secretStatus), 0);
    EXPECT_EQ(first.open()->file.stat, esFileStatOf(secretStatus));
    EXPECT_EQ(first.open()->fflag, 0u);

    const ESProcess& cat = first.process;
    EXPECT_EQ(cat.auditToken.pid, catPid);
    EXPECT_GE(cat.auditToken.pidVersion, esAuditTokenOf(::getpid())->pidVersion);
    EXPECT_EQ(cat.ppid, ::getpid());
    char catPath[PATH_MAX];
    ASSERT_NE(::realpath("/bin/cat", catPath), nullptr);
    EXPECT_EQ(cat.executable.path, std::string(catPath));
    struct stat catStatus;
    ASSERT_EQ(::stat(catPath, &catStatus), 0);
    EXPECT_EQ(cat.executable.stat.inode, catStatus.st_ino);
    const ExecutableIdentity facts = testing::distinctIdentityFacts();
    EXPECT_EQ(cat.signingId, facts.signingId);
    EXPECT_EQ(cat.teamId, facts.teamId);
    EXPECT_EQ(cat.cdhash, facts.cdhash);
    EXPECT_EQ(cat.codesigningFlags, facts.codesigningFlags);
    EXPECT_EQ(cat.isPlatformBinary, facts.isPlatformBinary);
    EXPECT_FALSE(cat.isEsClient);
    // Two processes of the same executable: its facts were established once.
    EXPECT_EQ(identities_->asked(), std::vector<std::string>{catPath});

    // Without a subscription the marks are gone: nothing is asked any more.
    ASSERT_EQ(client_->unsubscribeAll(), ESReturn::success);
    EXPECT_EQ(runChild({"/bin/cat", secret_}).output, "secret text");
    EXPECT_EQ(seen().size(), 2u);
}

// The start time is read once per process instance: each event still names
// its process as /proc does while it waits.
TEST_F(FanotifyTest, EventsNameTheirProcessInstanceAsProcShowsIt) {
    char catPath[PATH_MAX];
    ASSERT_NE(::realpath("/bin/cat", catPath), nullptr);
    std::mutex tokensMutex;
    std::vector<std::pair<ESAuditToken, std::optional<ESAuditToken>>> tokens; // the event's, /proc's
    if (!startGuard([&](EndpointSecurityClient& client, const ESMessage& message) {
            // The opener waits for this answer: /proc still shows it.
            {
                std::lock_guard lock(tokensMutex);
                tokens.emplace_back(message.process.auditToken, esAuditTokenOf(message.process.auditToken.pid));
            }
            client.respondFlagsResult(message, esAllowAllFlags, false);
        })) {
        GTEST_SKIP() << skipReason_;
    }
    // The shell reads too: one instance seen twice, then two short-lived ones.
    const auto shell = runChild({"/bin/sh", "-c", ": < " + neighbour_ + "; : < " + neighbour_ + "; cat " +
                                                      neighbour_ + "; cat " + neighbour_});
    EXPECT_EQ(shell.output, "neighbour textneighbour text");

    const auto messages = seen();
    ASSERT_EQ(messages.size(), 4u);
    std::lock_guard lock(tokensMutex);
    ASSERT_EQ(tokens.size(), 4u);
    for (const auto& [event, proc] : tokens) {
        EXPECT_EQ(event, proc);
    }
    EXPECT_EQ(tokens[0].first, tokens[1].first);
    // Two cat processes, one pid each: told apart by pid or start time.
    EXPECT_NE(tokens[2].first, tokens[3].first);
    EXPECT_NE(tokens[1].first, tokens[2].first);
    for (const auto& message : messages) {
        EXPECT_NE(message.process.ppid, 0);
        EXPECT_EQ(message.open()->file.path, neighbour_);
    }
    // The shell's second open is its known instance's: the parent is still read.
    EXPECT_EQ(messages[1].process.ppid, messages[0].process.ppid);
    for (std::size_t i = 2; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].process.executable.path, std::string(catPath));
        EXPECT_EQ(messages[i].process.ppid, tokens[0].first.pid);
    }
}

// A known instance's parent is read again after each answer, for its next
// event: a process whose parent ends names its new parent from then on.
TEST_F(FanotifyTest, AnOrphanedOpenerNamesItsNewParentAfterItsNextAnswer) {
    if (!startGuard([](EndpointSecurityClient& client, const ESMessage& message) {
            client.respondFlagsResult(message, esAllowAllFlags, false);
        })) {
        GTEST_SKIP() << skipReason_;
    }
    // This process adopts the orphan, so that its new parent is known.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string marker = directory_ + "-started";
    const std::string self = std::to_string(::getpid());
    // The inner shell opens once, lets the outer one end, waits until it is
    // adopted, and opens twice more.
    const std::string inner = ": < " + neighbour_ + "; touch " + marker +
                              "; i=0; until read a b c p rest < /proc/$$/stat && [ $p = " + self +
                              " ] || [ $i -gt 1000 ]; do i=$((i+1)); sleep 0.01; done; : < " + neighbour_ +
                              "; : < " + neighbour_;
    testing::ChildProcess outer({"/bin/sh", "-c", "sh -c '" + inner + "' & until [ -e " + marker +
                                                      " ]; do sleep 0.01; done"});
    const pid_t outerPid = outer.pid();
    outer.wait();
    const auto messages = seen();
    ASSERT_EQ(messages.size(), 3u);
    const pid_t orphan = messages[0].process.auditToken.pid;
    EXPECT_EQ(::waitpid(orphan, nullptr, 0), orphan);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ::unlink(marker.c_str());
    EXPECT_EQ(messages[0].process.ppid, outerPid);
    EXPECT_EQ(messages[2].process.ppid, ::getpid());
}

TEST_F(FanotifyTest, EveryEventsDescriptorsAreClosedWhoeverAnswers) {
    // Not counted: what the client holds for each process instance it saw
    // (its /proc/PID directory and a pidfd), kept within a bound after the
    // process ends.
    const auto openDescriptors = [] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            // An instance's directory once its process has ended.
            if (target.ends_with(" (deleted)")) {
                target.resize(target.size() - std::string_view(" (deleted)").size());
            }
            const bool instance = target == "anon_inode:[pidfd]" ||
                                  (target.rfind("/proc/", 0) == 0 && target.size() > 6 &&
                                   target.find_first_not_of("0123456789", 6) == std::string::npos);
            count += instance ? 0 : 1;
        }
        return count;
    };
    if (!startGuard([](EndpointSecurityClient& client, const ESMessage& message) {
            client.respondFlagsResult(message, esAllowAllFlags, true);
        })) {
        GTEST_SKIP() << skipReason_;
    }
    const auto before = openDescriptors();
    // Handled, then served by the answer cache, in several processes.
    for (int round = 0; round < 5; ++round) {
        const auto shell = runChild({"/bin/sh", "-c", ": < " + neighbour_ + "; : < " + neighbour_ + "; : < " + secret_});
        EXPECT_EQ(shell.exitStatus, 0) << shell.errors;
    }
    const auto statistics = client_->statistics();
    EXPECT_EQ(statistics.answered(ESAnswerSource::handler), 10u);
    EXPECT_EQ(statistics.answered(ESAnswerSource::answerCache), 5u);
    EXPECT_EQ(statistics.answerFailures, 0u);
    // Each descriptor is closed just after its answer went out: give the
    // last ones a moment (a generous limit, not a timing assumption).
    for (const auto limit = std::chrono::steady_clock::now() + 10s;
         openDescriptors() != before && std::chrono::steady_clock::now() < limit;) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FanotifyTest, TheGuardsOwnOpensNeverWaitOnItsHandler) {
    std::promise<std::string> readInHandler;
    if (!startGuard([&](EndpointSecurityClient& client, const ESMessage& message) {
            // The delivery thread opening a watched file while it is the
            // only one that could answer for it.
            readInHandler.set_value(readFile(secret_));
            client.respondFlagsResult(message, esAllowAllFlags, false);
        })) {
        GTEST_SKIP() << skipReason_;
    }
    EXPECT_EQ(readFile(secret_), "secret text");
    EXPECT_EQ(runChild({"/bin/cat", neighbour_}).exitStatus, 0);

    EXPECT_EQ(readInHandler.get_future().get(), "secret text");
    EXPECT_EQ(seenPaths(), std::vector<std::string>{neighbour_});
    EXPECT_GE(client_->statistics().ownProcess, 2u);
}

TEST_F(FanotifyTest, TheWatchdogAllowsAStalledEvent) {
    std::promise<void> received;
    if (!startGuard([&](EndpointSecurityClient&, const ESMessage& message) {
            retainMessage(message);
            received.set_value();
        })) {
        GTEST_SKIP() << skipReason_;
    }
    ChildProcess cat({"/bin/cat", neighbour_});
    received.get_future().wait();
    advanceTime(2s);
    FanotifyClientTestAccess::expireOverdue(*client_);
    const auto result = cat.wait();

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "neighbour text");
    EXPECT_EQ(client_->statistics().answered(ESAnswerSource::deadline), 1u);
    const auto stalled = seen().at(0);
    EXPECT_EQ(client_->respondFlagsResult(stalled, 0, false), ESRespondResult::errDuplicateResponse);
    releaseMessage(stalled);
}

TEST_F(FanotifyTest, TheAnswerCacheServesRepeatsUntilTheFileChanges) {
    if (!startGuard([](EndpointSecurityClient& client, const ESMessage& message) {
            client.respondFlagsResult(message, esAllowAllFlags, true);
        })) {
        GTEST_SKIP() << skipReason_;
    }
    // One process: two reads, an append (still the same file state when it
    // opens), then a read of the changed file.
    const auto shell =
        runChild({"/bin/sh", "-c", ": < " + neighbour_ + "; : < " + neighbour_ + "; echo x >> " + neighbour_ +
                                       "; : < " + neighbour_});

    EXPECT_EQ(shell.exitStatus, 0) << shell.errors;
    EXPECT_EQ(seenPaths(), (std::vector<std::string>{neighbour_, neighbour_}));
    EXPECT_EQ(client_->statistics().answered(ESAnswerSource::answerCache), 2u);
}

// An open by a program whose identity facts the client already knows is
// offered to the early answer on the reader, with the facts the handler
// would have had; one the early answer takes never reaches the handler.
TEST_F(FanotifyTest, OpensOfAKnownProgramAreAnsweredEarlyWithTheHandlersFacts) {
    const auto deny = [](EndpointSecurityClient& client, const ESMessage& message) {
        client.respondFlagsResult(message, 0, false); // not reusable: every open asks again
    };
    if (!startGuard(deny, [deny](EndpointSecurityClient& client, const ESMessage& message) {
            deny(client, message);
            return true;
        })) {
        GTEST_SKIP() << skipReason_;
    }
    // Three cat processes, one program: the first is new to the identity
    // cache, so only the delivery thread can learn its facts.
    const auto shell = runChild({"/bin/sh", "-c", "for i in 1 2 3; do cat " + secret_ + " 2>/dev/null; done; exit 0"});
    EXPECT_EQ(shell.exitStatus, 0) << shell.errors;

    const auto handled = seen();
    const auto early = offeredEarly();
    ASSERT_GE(handled.size(), 1u);
    EXPECT_EQ(handled.size() + early.size(), 3u);
    // A recheck interval may end between two opens and send one more to the
    // delivery thread; at least one is taken early.
    ASSERT_GE(early.size(), 1u);
    EXPECT_TRUE(early[0].process.signingId.has_value());
    EXPECT_EQ(early[0].process.signingId, handled[0].process.signingId);
    EXPECT_EQ(early[0].process.cdhash, handled[0].process.cdhash);
    EXPECT_EQ(early[0].open()->file.path, secret_);
    // Counted once the early answer returns, which may be after the opener
    // has its answer.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         client_->statistics().deliveredEarly < early.size() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const ESClientStatistics statistics = client_->statistics();
    EXPECT_EQ(statistics.deliveredEarly, early.size());
    EXPECT_EQ(statistics.answered(ESAnswerSource::handler), 3u);
}

// A repeat the answer cache knows is answered by the reader itself: it
// neither waits behind a busy handler nor reaches it.
TEST_F(FanotifyTest, RepeatsFromTheAnswerCacheDoNotWaitForABusyHandler) {
    std::promise<void> handlerBusy;
    std::promise<void> freeHandler;
    const auto freed = freeHandler.get_future().share();
    if (!startGuard([&](EndpointSecurityClient& client, const ESMessage& message) {
            if (message.open()->file.path == secret_) {
                handlerBusy.set_value();
                freed.wait();
            }
            client.respondFlagsResult(message, esAllowAllFlags, true);
        })) {
        GTEST_SKIP() << skipReason_;
    }
    // Outside the watched folder: the repeating shell waits on it between its opens.
    const std::string gate = directory_ + "-gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    ChildProcess repeater({"/bin/sh", "-c", ": < " + neighbour_ + "; : < " + gate + "; : < " + neighbour_ + "; echo done"});
    for (const auto limit = std::chrono::steady_clock::now() + 30s;
         seen().empty() && std::chrono::steady_clock::now() < limit;) {
        std::this_thread::sleep_for(5ms);
    }
    // No ASSERT until the gate is open: the shell would wait on it forever.
    EXPECT_EQ(seenPaths(), std::vector<std::string>{neighbour_});
    ChildProcess blocked({"/bin/cat", secret_});
    handlerBusy.get_future().wait();

    // Opening the gate for writing lets the shell on to its repeat.
    const int writer = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(writer, 0);
    ::close(writer);
    auto repeated = std::async(std::launch::async, [&] { return repeater.wait(); });
    // A generous limit, so that a repeat stuck behind the handler fails the
    // test instead of hanging it.
    const bool answeredWhileBusy = repeated.wait_for(30s) == std::future_status::ready;
    freeHandler.set_value();
    EXPECT_TRUE(answeredWhileBusy);
    EXPECT_EQ(repeated.get().output, "done\n");
    EXPECT_EQ(blocked.wait().output, "secret text");
    ::unlink(gate.c_str());

    EXPECT_EQ(seenPaths(), (std::vector<std::string>{neighbour_, secret_}));
    EXPECT_EQ(client_->statistics().answered(ESAnswerSource::answerCache), 1u);
}

TEST_F(FanotifyTest, DeletingTheClientAllowsAPendingEventBeforeTheGroupCloses) {
    std::promise<void> received;
    if (!startGuard([&](EndpointSecurityClient&, const ESMessage& message) {
            retainMessage(message);
            received.set_value();
        })) {
        GTEST_SKIP() << skipReason_;
    }
    ChildProcess cat({"/bin/cat", secret_});
    received.get_future().wait();
    EXPECT_EQ(client_->deleteClient(), ESReturn::success);
    const auto result = cat.wait();

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "secret text");
    EXPECT_EQ(client_->statistics().answered(ESAnswerSource::teardown), 1u);
    EXPECT_EQ(client_->subscribe(opens), ESReturn::error);
    releaseMessage(seen().at(0));
}

TEST_F(FanotifyTest, AKernelQueueOverflowIsCountedAndLogged) {
    if (!startGuard([](EndpointSecurityClient&, const ESMessage&) {})) {
        GTEST_SKIP() << skipReason_;
    }
    log::LogCapture capture;
    fanotify_event_metadata records[2] = {};
    records[0].event_len = sizeof records[0];
    records[0].vers = FANOTIFY_METADATA_VERSION;
    records[0].metadata_len = sizeof records[0];
    records[0].mask = FAN_Q_OVERFLOW;
    records[0].fd = FAN_NOFD;
    records[1] = records[0];
    records[1].event_len = 3; // a record that cannot be: the rest is not read
    FanotifyClientTestAccess::handleEvents(*client_, records, sizeof records);

    EXPECT_EQ(client_->statistics().kernelOverflows, 1u);
    const auto lines = capture.messages("endpoint-security");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Kernel event queue overflowed: opens went through unseen (1 overflows so far)");
    EXPECT_EQ(lines[1], "Malformed fanotify event record of 3 bytes");
}

// With every descriptor in use the kernel cannot hand an event over: it
// refuses that open itself and the read fails. The reader must go on, or
// every later open would wait for an answer that never comes.
TEST_F(FanotifyTest, RunningOutOfDescriptorsRefusesThatOpenAndTheReaderGoesOn) {
    std::promise<void> firstHeld;
    std::atomic<int> handled{0};
    if (!startGuard([&](EndpointSecurityClient& client, const ESMessage& message) {
            if (handled.fetch_add(1) == 0) {
                retainMessage(message); // its descriptor stays open until answered
                firstHeld.set_value();
                return;
            }
            client.respondFlagsResult(message, esAllowAllFlags, false);
        })) {
        GTEST_SKIP() << skipReason_;
    }
    log::LogCapture capture;
    // Outside the watched folder: the second child reads it to its end before
    // its open, so that the open comes only once the gate's writer is closed.
    const std::string gate = directory_ + "-gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    ChildProcess waiting({"/bin/sh", "-c", "cat " + gate + " > /dev/null; cat " + secret_});
    ChildProcess held({"/bin/cat", neighbour_});
    firstHeld.get_future().wait();
    const int gateWriter = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC); // until the shell has opened it
    ASSERT_GE(gateWriter, 0);

    // Every descriptor this process may still open, taken.
    const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(spare, 0);
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> filler{spare};
    for (int fd; (fd = ::dup(spare)) >= 0;) filler.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
    // Closes the gate and keeps its slot taken, in one call.
    ASSERT_EQ(::dup2(spare, gateWriter), gateWriter);
    filler.push_back(gateWriter);
    const auto refused = waiting.wait();
    for (const int fd : filler) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    ::unlink(gate.c_str());

    EXPECT_NE(refused.exitStatus, 0);
    EXPECT_NE(refused.errors.find("Operation not permitted"), std::string::npos) << refused.errors;
    // The kernel refuses the open inside the failed read, so the opener can
    // be gone before the reader has counted it.
    EXPECT_TRUE(eventually([&] { return client_->statistics().descriptorShortages >= 1; }));
    const auto lines = capture.messages("endpoint-security");
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.starts_with("Out of file descriptors"); }),
              lines.end());

    // The held open is answered, and a new one reaches the handler.
    const ESMessage first = seen().at(0);
    EXPECT_EQ(client_->respondFlagsResult(first, esAllowAllFlags, false), ESRespondResult::success);
    releaseMessage(first);
    EXPECT_EQ(held.wait().output, "neighbour text");
    EXPECT_EQ(runChild({"/bin/cat", neighbour_}).output, "neighbour text");
    EXPECT_EQ(handled.load(), 2);
}

TEST_F(FanotifyTest, CreationWithoutPrivilegeIsNotPermitted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string directory = directory_;
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 &&
                (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
                std::_Exit(100);
            }
            RealEndpointSecurity security({.scope = {{FanotifyMark::Kind::directory, directory}}});
            std::_Exit(static_cast<int>(security.newClient([](const ESMessage&) {}).result));
        },
        ::testing::ExitedWithCode(static_cast<int>(ESNewClientResult::errNotPermitted)), "");
}

} // namespace
} // namespace pellmark
