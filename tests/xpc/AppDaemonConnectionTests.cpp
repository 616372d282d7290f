// The client's request core on virtual time, through an injected stand-in
// for the daemon: time limits, retries, reply forms and the subscription
// rules. The real socket is in tests/xpc_link.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "platform/log/LogCapture.hpp"
#include "xpc/AppDaemonProtocol.hpp"
#include "xpc/ErrorObjectArgument.hpp"
#include "xpc/app/AppDaemonConnection.hpp"
#include "xpc/app/DaemonReplyErrors.hpp"

namespace pellmark {
namespace {

using namespace std::chrono_literals;
using P = AppDaemonProtocol;

// Answers each selector with the next scripted reply (the last one stays);
// a selector without a script is never answered, and `onHeld` learns of
// every such call.
class ScriptedDaemon final : public AppDaemonProxy {
public:
    // Replaces any earlier script for the same selector; the replies are used in the order given.
    void script(std::string_view selector, std::vector<IpcArguments> replies) {
        scripts_[std::string(selector)] = std::deque<IpcArguments>(replies.begin(), replies.end());
    }

    // Records each call with its virtual time, which is TimePoint{} if no executor is linked,
    // before deciding whether to answer.
    void call(std::string_view selector, IpcArguments arguments, Reply reply) override {
        calls.push_back({std::string(selector), std::move(arguments), executor ? executor->now() : TimePoint{}});
        // operator[] creates an empty queue for a selector never scripted, so such calls fall into
        // the held branch.
        auto& queue = scripts_[std::string(selector)];
        if (queue.empty()) {
            // The reply is kept so a test can deliver it later, for example after the connection's
            // time limit, to check that a late reply is dropped.
            heldReplies.push_back(std::move(reply));
            // Runs inside call(), before it returns; the retry test uses it to reset the
            // connection while the request is still in flight.
            if (onHeld) onHeld();
            return;
        }
        IpcArguments answer = queue.front();
        // The last reply is never popped, so script(s, {A}) answers every call with A and each
        // retry meets the same failure.
        if (queue.size() > 1) queue.pop_front();
        // Answers synchronously, from within the connection's own call.
        reply(std::move(answer));
    }

    using TimePoint = ManualExecutor::TimePoint;
    // One recorded request: its selector, its arguments as sent, and the executor's time when it
    // arrived.
    struct Call {
        std::string selector;
        IpcArguments arguments;
        TimePoint at;
    };
    std::vector<Call> calls;
    // Completions of unanswered calls, in arrival order; calling one delivers a reply whenever the
    // test chooses.
    std::vector<Reply> heldReplies;
    std::function<void()> onHeld;
    // Not owned; SetUp links it, and the loop test links it again for each fresh daemon.
    ManualExecutor* executor = nullptr;

private:
    std::map<std::string, std::deque<IpcArguments>> scripts_;
};

// First argument is the JSON bytes, or absent for nullopt; second is the optional error object.
// dataReply("") is present-but-empty data, which getRecoveryInfo treats as no info, while nullopt
// is absent data, which it reports as "No data returned".
IpcArguments dataReply(std::optional<std::string> json, std::optional<ErrorObject> error = std::nullopt) {
    return argumentList(json ? IpcArgument::data(Bytes(json->begin(), json->end())) : IpcArgument::absent(),
                        errorObjectArgument(error));
}

// The reply shape for boolean operations: a flag followed by an optional error object.
IpcArguments flagReply(bool flag, std::optional<ErrorObject> error = std::nullopt) {
    return argumentList(IpcArgument::boolean(flag), errorObjectArgument(error));
}

// A foreign error in cocoaErrorDomain whose localized description, "connection invalid", is the
// text that surfaces once mapped to a DaemonError.
ErrorObject cocoaError(std::int64_t code) {
    ErrorObject error;
    error.domain = std::string(cocoaErrorDomain);
    error.code = code;
    error.userInfo.set(std::string(ErrorObject::localizedDescriptionKey), Value("connection invalid"));
    return error;
}

// What a completion received. The record is shared with the completion, so
// one that runs after the test's body (at tear-down) touches nothing gone.
template <class T>
class Outcome {
public:
    // The lambda holds the shared record by value, so a completion that fires after this Outcome
    // is destroyed still writes to live memory.
    DaemonCompletion<T> completion() {
        return [record = record_](AsyncResult<T> value) {
            // Counts calls so a test can assert a completion ran exactly once, for example none
            // after a late reply.
            ++record->calls;
            record->result = std::move(value);
        };
    }
    int calls() const { return record_->calls; }
    const std::optional<AsyncResult<T>>& result() const { return record_->result; }
    // Called only after a result has arrived. It rethrows the stored outcome and returns the
    // DaemonError if that is what comes out. It returns nullopt for a success or for any other
    // exception type, such as the ReplyErrorObject of the getRules case.
    std::optional<DaemonError> daemonError() const {
        try {
            record_->result->value();
        } catch (const DaemonError& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

private:
    // The shared state behind every completion made by this Outcome.
    struct Record {
        std::optional<AsyncResult<T>> result;
        int calls = 0;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

class AppDaemonConnectionTest : public ::testing::Test {
protected:
    // Linking the daemon to the executor makes recorded call times virtual, so retry gaps can be
    // compared exactly.
    void SetUp() override { daemon->executor = &executor; }
    // A waiting call holds its connection until it ends; every one ends by
    // its time limit at the latest.
    void TearDown() override { executor.advance(std::chrono::minutes(1)); }

    // The same manual executor is passed for both executor parameters and to the sleeper, so all
    // timing is virtual. The default limit of 5 s is what the "5.0 seconds" messages below
    // reflect.
    std::shared_ptr<AppDaemonConnection> makeConnection(std::chrono::nanoseconds requestTimeout = 5s) {
        return AppDaemonConnection::create(executor, executor, daemon, StreamingConfiguration::production,
                                           requestTimeout, std::make_shared<ContinuousSleeper>(executor));
    }

    ManualExecutor executor;
    // Replaced for each case in the loop test; the connection is built after it, so it takes the
    // current one.
    std::shared_ptr<ScriptedDaemon> daemon = std::make_shared<ScriptedDaemon>();
};

TEST_F(AppDaemonConnectionTest, UnansweredRequestFailsAfterItsTimeLimitAndALateReplyIsDropped) {
    log::LogCapture capture;
    const auto connection = makeConnection();
    Outcome<std::vector<Rule>> outcome;
    connection->getRules(outcome.completion());
    // 1 ms short of the limit nothing has completed; the failure comes at exactly 5 s.
    executor.advance(4999ms);
    EXPECT_EQ(outcome.calls(), 0);
    executor.advance(1ms);
    ASSERT_EQ(outcome.calls(), 1);
    ASSERT_TRUE(outcome.daemonError());
    EXPECT_EQ(outcome.daemonError()->kind(), DaemonError::Case::connectionFailed);
    // The time is rendered by durationText, so 5 s reads "5.0 seconds".
    EXPECT_EQ(*outcome.daemonError()->reason(), "Daemon request timed out after 5.0 seconds");
    const auto lines = capture.messages("app-daemon-connection");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Daemon request timed out after 5.0 seconds"), lines.end());

    // The daemon never answered, so the request's reply is still held.
    ASSERT_EQ(daemon->heldReplies.size(), 1u);
    // Delivered after the time limit: the connection must ignore it rather than complete a second
    // time.
    daemon->heldReplies.front()(dataReply("[]"));
    executor.advance(10s);
    EXPECT_EQ(outcome.calls(), 1);
    // The timed-out request leaves no pending entry behind.
    EXPECT_EQ(connection->pendingCallCount(), 0u);
}

TEST_F(AppDaemonConnectionTest, IdentityMigrationHasATimeLimitToo) {
    const auto connection = makeConnection();
    Outcome<std::int64_t> outcome;
    connection->migrateRulesIdentity(UUID::random(), IdentityTier::teamID, "K7PWD4NR2X", outcome.completion());
    // Migration is held the same way and fails at the same 5 s limit.
    executor.advance(5s);
    ASSERT_EQ(outcome.calls(), 1);
    EXPECT_EQ(*outcome.daemonError()->reason(), "Daemon request timed out after 5.0 seconds");
}

// Keeps every alert batch it is given, one vector per batch.
class RecordingAlertDelegate final : public AlertStreamDelegate {
public:
    void didReceiveAlertBatch(const std::vector<AlertDeliveryEvent>& alerts) override { batches.push_back(alerts); }
    std::vector<std::vector<AlertDeliveryEvent>> batches;
};

// One scripted failure, repeated for each retry. Calls start at 0, 50, 150 and 350 ms because the
// waits double: 50, then 100, then 200. There is no fifth call within the second, so four attempts
// is the cap. Three retry lines are logged, then one final failure line carrying the error's
// description.
TEST_F(AppDaemonConnectionTest, AlertSubscriptionRetriesARetryableErrorFourTimesWithDoublingWaits) {
    log::LogCapture capture;
    daemon->script(P::subscribeToAlertsSelector, {flagReply(false, cocoaError(connectionInvalidCode))});
    const auto connection = makeConnection();
    const auto delegate = std::make_shared<RecordingAlertDelegate>();
    // Adding a delegate starts the alert subscription on its own; no explicit subscribe call is
    // made.
    connection->addAlertDelegate(delegate);
    executor.advance(1s);
    ASSERT_EQ(daemon->calls.size(), 4u);
    const auto start = daemon->calls[0].at;
    EXPECT_EQ(daemon->calls[1].at - start, 50ms);
    EXPECT_EQ(daemon->calls[2].at - start, 150ms);
    EXPECT_EQ(daemon->calls[3].at - start, 350ms);
    const auto lines = capture.messages("app-daemon-connection");
    for (const char* line : {"XPC attempt 1 failed, retrying in 0.05 seconds",
                             "XPC attempt 2 failed, retrying in 0.1 seconds",
                             "XPC attempt 3 failed, retrying in 0.2 seconds"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to subscribe to alert delivery: connection invalid"),
              lines.end());
}

TEST_F(AppDaemonConnectionTest, AnErrorThatIsNotRetryableEndsTheRetriesAtOnce) {
    // Code 4101 is classed as not retryable (see the predicate table below), so the first failure
    // is final.
    daemon->script(P::subscribeToAlertsSelector, {flagReply(false, cocoaError(4101))});
    const auto connection = makeConnection();
    connection->addAlertDelegate(std::make_shared<RecordingAlertDelegate>());
    executor.advance(1s);
    // A single call even with a full second to retry in.
    EXPECT_EQ(daemon->calls.size(), 1u);
}

// Replies of every shape, and what each operation makes of them.
TEST_F(AppDaemonConnectionTest, RepliesBecomeResultsOrTheirOwnErrors) {
    // Two replies in order: the first recovery request gets empty data and succeeds with no info;
    // the second gets absent data and fails.
    daemon->script(P::getRecoveryInfoSelector, {dataReply(""), dataReply(std::nullopt)});
    const UUID known = UUID::random();
    // The list holds one malformed entry and the known id twice; the result is just {known}, with
    // the bad entry dropped and the duplicate merged.
    daemon->script(P::getProfileIDsWithRulesSelector,
                   {dataReply("[\"not-an-id\", \"" + known.uuidString() + "\", \"" + known.uuidString() + "\"]")});
    // A text reply where the status is read yields disconnected, as the check below shows.
    daemon->script(P::getExtensionSyncStatusSelector, {argumentList(IpcArgument::text("Synced"))});
    // A false flag with no error object becomes invalidArgument("Unknown alert suppression ID").
    daemon->script(P::deleteAlertSuppressionSelector, {flagReply(false)});
    // False, zero and no error object becomes ruleUpdateFailed("Migration failed").
    daemon->script(P::migrateRulesIdentitySelector,
                   {argumentList(IpcArgument::boolean(false), IpcArgument::int64(0), IpcArgument::absent())});
    daemon->script(P::addRuleSelector, {dataReply(std::nullopt)});
    // The error object was built from a DaemonError; it reaches the caller as a ReplyErrorObject,
    // not a DaemonError.
    daemon->script(P::getRulesSelector, {dataReply("", DaemonError::ruleUpdateFailed("R").toErrorObject())});
    daemon->script(P::queryActivitySelector,
                   {argumentList(IpcArgument::absent(), IpcArgument::int64(5), IpcArgument::absent())});
    const auto connection = makeConnection();

    Outcome<std::optional<DatabaseRecoveryInfo>> none;
    Outcome<std::optional<DatabaseRecoveryInfo>> missing;
    Outcome<std::set<UUID>> ids;
    Outcome<ExtensionSyncStatus> status;
    Outcome<Nothing> deleted;
    Outcome<std::int64_t> migrated;
    Outcome<AddRuleResult> added;
    Outcome<std::vector<Rule>> rules;
    Outcome<ActivityPage> page;
    connection->getRecoveryInfo(none.completion());
    connection->getRecoveryInfo(missing.completion());
    connection->getProfileIDsWithRules(ids.completion());
    connection->getExtensionSyncStatus(status.completion());
    connection->deleteAlertSuppression(UUID::random(), deleted.completion());
    connection->migrateRulesIdentity(known, IdentityTier::path, "/usr/bin/ssh", migrated.completion());
    connection->addRule(Rule::fromIdentity(UUID::random(), IdentityTier::teamID, "K7PWD4NR2X",
                                          PathPattern::glob("/home/*/.ssh/**"), FileOperation::read,
                                          Decision::allow(), RuleSource::user, SigningCategory::any,
                                          RuleAlertMode::none, Date{}, Date{}),
                        added.completion());
    connection->getRules(rules.completion());
    connection->queryActivity(ActivityFilter{}, 20, 0, page.completion());
    // Drains queued work so every completion has run before the checks.
    executor.runUntilIdle();

    EXPECT_FALSE(none.result()->value().has_value());
    EXPECT_EQ(*missing.daemonError(), DaemonError::connectionFailed("No data returned"));
    EXPECT_EQ(ids.result()->value(), std::set<UUID>{known});
    EXPECT_EQ(status.result()->value(), ExtensionSyncStatus::disconnected);
    EXPECT_EQ(*deleted.daemonError(), DaemonError::invalidArgument("Unknown alert suppression ID"));
    EXPECT_EQ(*migrated.daemonError(), DaemonError::ruleUpdateFailed("Migration failed"));
    EXPECT_EQ(*added.daemonError(), DaemonError::ruleCreationFailed("Daemon rejected rule"));
    EXPECT_EQ(*page.daemonError(), DaemonError::connectionFailed("No data returned"));
    // An injected stand-in's error reaches the caller as it came.
    EXPECT_FALSE(rules.daemonError());
    EXPECT_THROW(rules.result()->value(), ReplyErrorObject);
    // Identifiers travel upper case.
    for (const auto& call : daemon->calls) {
        if (call.selector == P::migrateRulesIdentitySelector) {
            EXPECT_EQ(*call.arguments[0].asText(), known.uuidString());
            EXPECT_EQ(*call.arguments[1].asText(), "path");
        }
    }
}

TEST(DaemonReplyErrorsTest, MappingAndRetryPredicate) {
    // connectionInterruptedCode with the "connection invalid" description; mapping keeps that
    // description and picks the error case by operation.
    const auto foreign = std::make_exception_ptr(ReplyErrorObject(cocoaError(connectionInterruptedCode)));
    EXPECT_EQ(mapReplyError(foreign), DaemonError::connectionFailed("connection invalid"));
    EXPECT_EQ(mapMigrationReplyError(foreign), DaemonError::ruleUpdateFailed("connection invalid"));
    // An error object made from a DaemonError maps back to the same DaemonError.
    const auto rebuilt = std::make_exception_ptr(ReplyErrorObject(DaemonError::ruleUpdateFailed("R").toErrorObject()));
    EXPECT_EQ(mapReplyError(rebuilt), DaemonError::ruleUpdateFailed("R"));

    struct Case {
        std::exception_ptr error;
        bool retryable;
    };
    // For connectionFailed the text decides: "Connection invalidated" is retried, while a timeout
    // message is not.
    const std::vector<Case> cases{
        {foreign, true},
        {std::make_exception_ptr(ReplyErrorObject(cocoaError(connectionInvalidCode))), true},
        {std::make_exception_ptr(ReplyErrorObject(cocoaError(4101))), false},
        {std::make_exception_ptr(DaemonError::connectionFailed("Connection invalidated")), true},
        {std::make_exception_ptr(DaemonError::connectionFailed("Daemon request timed out after 5.0 seconds")), false},
        {std::make_exception_ptr(DaemonError::subscriptionTimeout()), false},
        {rebuilt, false},
    };
    // Streaming the index names the failing row.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(isRetryableXPCError(cases[i].error), cases[i].retryable) << i;
    // durationText keeps at least one decimal and drops trailing zeros: 5 s is "5.0", 50 ms is
    // "0.05" and 200 ms is "0.2".
    EXPECT_EQ(durationText(5s), "5.0 seconds");
    EXPECT_EQ(durationText(50ms), "0.05 seconds");
    EXPECT_EQ(durationText(200ms), "0.2 seconds");
}

// Records activity batches only; the other callbacks do nothing.
class RecordingActivityDelegate final : public ActivityStreamDelegate {
public:
    void didReceiveActivityBatch(const std::vector<ActivityEvent>& events) override { batches.push_back(events); }
    void didReceivePatternBatch(const std::vector<AccessPattern>&) override {}
    void streamPaused(const std::string&) override {}
    void streamResumed() override {}
    std::vector<std::vector<ActivityEvent>> batches;
};

// How each completion ended: "(success)" or its failure's text.
using Endings = std::shared_ptr<std::vector<std::string>>;

// Records "(success)" or describe()'s text for each completion. The shared vector outlives each
// Start lambda, and one entry per completion lets a test prove it ran exactly once.
template <class T>
DaemonCompletion<T> recordEnding(Endings endings) {
    return [endings](AsyncResult<T> result) {
        endings->push_back(result.hasValue() ? "(success)" : describe(result.error()));
    };
}

// Only the version query and the two subscriptions retry, and only a
// failure of the transport; the waits double from 50 ms. A lost
// connection is played by a recovery reset as each call arrives, which
// fails it the way a dropped socket does.
TEST_F(AppDaemonConnectionTest, OnlyTheRetriedRequestsTryAgainAndOnlyAfterATransportFailure) {
    using Start = std::function<void(AppDaemonConnection&, Endings)>;
    const Start version = [](AppDaemonConnection& connection, Endings endings) {
        connection.getDaemonVersion(recordEnding<std::string>(endings));
    };
    const Start settings = [](AppDaemonConnection& connection, Endings endings) {
        connection.getSettings(recordEnding<AppSettings>(endings));
    };
    const auto delegate = std::make_shared<RecordingActivityDelegate>();
    // Captures the delegate by reference; each call happens inside the loop, while the delegate is
    // alive.
    const Start subscription = [&](AppDaemonConnection& connection, Endings endings) {
        connection.subscribeToActivity(ActivityFilter{}, delegate, recordEnding<Nothing>(endings));
    };
    // The version reply has no place for an error object, so only the
    // transport can fail it.
    enum class Failure { transportLost, invalidConnectionReply, timeOut };
    // callTimes are offsets from the first recorded call; ending is the single expected text in
    // endings.
    struct Case {
        const char* name;
        std::string_view selector;
        Start start;
        Failure failure;
        std::vector<std::chrono::milliseconds> callTimes;
        std::string ending;
    };
    // The text a pending call fails with when resetForDaemonRecovery runs.
    const std::string lost = "Connection failed: Connection reset for daemon recovery";
    const std::string timedOut = "Connection failed: Daemon request timed out after 5.0 seconds";
    // Four attempts separated by waits of 50, 100 and 200 ms.
    const std::vector<std::chrono::milliseconds> retried{0ms, 50ms, 150ms, 350ms};
    // Version and subscription retry a lost transport and settings do not. The subscription also
    // retries an invalid-connection reply, while settings passes it straight through. A timeout is
    // never retried, so it shows only one call. With a lost transport each retry is reset in turn,
    // so the reported ending is the last attempt's failure.
    const std::vector<Case> cases{
        {"version, lost", P::getDaemonVersionSelector, version, Failure::transportLost, retried, lost},
        {"version, timed out", P::getDaemonVersionSelector, version, Failure::timeOut, {0ms}, timedOut},
        {"settings, lost", P::getSettingsSelector, settings, Failure::transportLost, {0ms}, lost},
        {"settings, invalid connection", P::getSettingsSelector, settings, Failure::invalidConnectionReply, {0ms},
         "connection invalid"},
        {"subscription, lost", P::subscribeToActivitySelector, subscription, Failure::transportLost, retried, lost},
        {"subscription, invalid connection", P::subscribeToActivitySelector, subscription,
         Failure::invalidConnectionReply, retried, "connection invalid"},
        {"subscription, timed out", P::subscribeToActivitySelector, subscription, Failure::timeOut, {0ms},
         timedOut},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh daemon per case keeps calls, scripts and hooks from leaking into the next case;
        // its executor must be linked again because SetUp ran only once.
        daemon = std::make_shared<ScriptedDaemon>();
        daemon->executor = &executor;
        const auto connection = makeConnection();
        if (test.failure == Failure::invalidConnectionReply) {
            const auto error = cocoaError(connectionInvalidCode);
            // Settings answers with a data reply and the subscription with a flag reply, each
            // carrying the same invalid-connection error.
            daemon->script(test.selector, {test.selector == P::getSettingsSelector ? dataReply(std::nullopt, error)
                                                                                  : flagReply(false, error)});
        } else if (test.failure == Failure::transportLost) {
            // The hook holds the connection weakly, so it does not keep the connection alive;
            // lock() skips the reset once the connection is gone.
            daemon->onHeld = [weak = std::weak_ptr<AppDaemonConnection>(connection)] {
                if (const auto held = weak.lock()) held->resetForDaemonRecovery();
            };
        }
        const auto endings = std::make_shared<std::vector<std::string>>();
        test.start(*connection, endings);
        // Twenty seconds covers a 5 s time limit and all retry waits.
        executor.advance(20s);
        // Exactly one ending however many attempts were made, so retries never complete the caller
        // early.
        EXPECT_EQ(*endings, std::vector<std::string>{test.ending});
        std::vector<std::chrono::milliseconds> callTimes;
        for (const auto& call : daemon->calls) {
            EXPECT_EQ(call.selector, test.selector);
            callTimes.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(call.at - daemon->calls[0].at));
        }
        EXPECT_EQ(callTimes, test.callTimes);
    }
}

TEST_F(AppDaemonConnectionTest, RejectedSubscriptionRetriesThenLeavesTheDelegateOut) {
    // A plain false with no error object is still retried four times before the subscription
    // fails.
    daemon->script(P::subscribeToActivitySelector, {flagReply(false)});
    const auto connection = makeConnection();
    const auto delegate = std::make_shared<RecordingActivityDelegate>();
    Outcome<Nothing> outcome;
    connection->subscribeToActivity(ActivityFilter{}, delegate, outcome.completion());
    executor.advance(1s);
    EXPECT_EQ(daemon->calls.size(), 4u);
    EXPECT_EQ(*outcome.daemonError(), DaemonError::connectionFailed("Failed to subscribe to activity stream"));
}

TEST_F(AppDaemonConnectionTest, SecondSubscriberWaitsForTheFirstAndSendsNothing) {
    log::LogCapture capture;
    const auto connection = makeConnection();
    Outcome<Nothing> first;
    Outcome<Nothing> second;
    // Two subscriptions on one connection: only the first sends a request, and the second waits on
    // it.
    connection->subscribeToActivity(ActivityFilter{}, std::make_shared<RecordingActivityDelegate>(),
                                    first.completion());
    connection->subscribeToActivity(ActivityFilter{}, std::make_shared<RecordingActivityDelegate>(),
                                    second.completion());
    executor.runUntilIdle();
    // Only one request reached the daemon, and it is still unanswered.
    ASSERT_EQ(daemon->heldReplies.size(), 1u);
    executor.advance(250ms);
    // The first request succeeds 250 ms in, while the second subscriber is still checking.
    daemon->heldReplies.front()(flagReply(true));
    // Another 100 ms lets the waiting subscriber see the success and complete too.
    executor.advance(100ms);
    ASSERT_TRUE(first.result() && first.result()->hasValue());
    ASSERT_TRUE(second.result() && second.result()->hasValue());
    EXPECT_EQ(daemon->calls.size(), 1u);
    const auto lines = capture.messages("app-daemon-connection");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Subscription in progress, delegate already added"), lines.end());
}

TEST_F(AppDaemonConnectionTest, SecondSubscriberGivesUpAfterItsChecks) {
    log::LogCapture capture;
    // The first request hangs past the wait.
    const auto connection = makeConnection(30s);
    Outcome<Nothing> first;
    Outcome<Nothing> second;
    connection->subscribeToActivity(ActivityFilter{}, std::make_shared<RecordingActivityDelegate>(),
                                    first.completion());
    connection->subscribeToActivity(ActivityFilter{}, std::make_shared<RecordingActivityDelegate>(),
                                    second.completion());
    executor.advance(4999ms);
    EXPECT_FALSE(second.result());
    // The second gives up at exactly 5 s; 50 iterations over that span is one check every 100 ms.
    executor.advance(1ms);
    ASSERT_TRUE(second.result());
    // The second subscriber fails alone, with subscriptionTimeout.
    EXPECT_EQ(*second.daemonError(), DaemonError::subscriptionTimeout());
    const auto lines = capture.messages("app-daemon-connection");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Subscription timed out after 50 iterations"), lines.end());
}

} // namespace
} // namespace pellmark
