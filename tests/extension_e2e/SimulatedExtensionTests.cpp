// The extension program on the kernel simulator against the test daemon,
// both real processes on the real link: registration, the rule set pushed
// in chunks, the answers given from it and the activity they produce,
// self-protection, fail-open, and the orderly ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/coding/BinaryPlist.hpp"
#include "extension_e2e/ExtensionE2ESupport.hpp"
#include "support/ReachableProgramCopy.hpp"

namespace pellmark::testing {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;

constexpr std::size_t chunkSize = 600;
constexpr const char* shutdownNotification = "dev.dromlex.tolvane.extension.shutdown";

std::vector<Rule> standardRules() {
    return {
        makeRule("/data/secret/**", Decision::deny()),
        makeRule("/data/secret/**", Decision::allow(), FileOperation::any, PathPattern::glob("/usr/bin/backup")),
        makeRule("/data/ask-allow/**", Decision::deferred(ImmediateAction::allow)),
        makeRule("/data/ask-deny/**", Decision::deferred(ImmediateAction::deny)),
        makeRule("/data/readonly/**", Decision::deny(), FileOperation::write),
        // Identified developers only, not App Store programs: the one rule
        // that needs the code-signature check behind the signer class.
        makeRule("/data/vendor/**", Decision::deny(), FileOperation::any, PathPattern::any(),
                 SigningCategory::thirdPartySigned),
    };
}

// The daemon's identity first, then the default handlings (signed programs
// allowed, ad-hoc and unsigned ones blocked at once and asked about), then
// the rules in chunks.
const std::string standardPush =
    "identity,handling=allow/allow/pending_block,rulefile=" + std::to_string(chunkSize) + ",complete";

class SimulatedExtensionTest : public ::testing::Test {
protected:
    // The daemon, then the extension; returns once the daemon accepted its
    // registration and sent everything of `push`.
    void launch(const std::string& push, std::vector<std::string> daemonOptions = {}) {
        extension_.reset();
        daemon_.reset();
        daemonOptions.insert(daemonOptions.end(), {"--push", push, "--rule-file", runtime_.writeRules(rules_),
                                                   "--print-events", "yes"});
        daemon_.emplace(daemonOptions);
        extension_.emplace();
        ASSERT_EQ(daemon_->lineStartingWith("registered"), "registered");
        ASSERT_EQ(daemon_->lineStartingWith("pushed"), "pushed");
    }

    // launch(), then waits until the extension runs its kernel client.
    void start(const std::string& push = standardPush, std::vector<std::string> daemonOptions = {}) {
        ASSERT_NO_FATAL_FAILURE(launch(push, std::move(daemonOptions)));
        ASSERT_EQ(daemon_->lineStartingWith("status "), "status ready");
    }

    // The events of everything sent so far: an access of a signed program
    // to a file no rule names goes last, and the events arrive in order.
    std::vector<std::string> eventsOfAllSent() {
        extension_->send("open last /usr/bin/true /data/plain/last apple");
        EXPECT_EQ(extension_->answerTo("last"), "allow cache=1 form=flags by=handler");
        auto events = eventsThrough(*daemon_, "/data/plain/last");
        EXPECT_EQ(events.back(), "authOpen allow categoryDefault /usr/bin/true /data/plain/last");
        events.pop_back();
        return events;
    }

    ExtensionRuntime runtime_;
    std::vector<Rule> rules_ = standardRules();
    // Declared after the daemon: the extension ends first.
    std::optional<DaemonProcess> daemon_;
    std::optional<SimulatedExtension> extension_;
};

struct AccessCase {
    const char* what;
    // A host command without its id: "open PROCESS TARGET [SIGNER]", ...
    std::string verb;
    std::string arguments;
    std::string answer;
    std::vector<std::string> events;
};

TEST_F(SimulatedExtensionTest, AnswersEveryKindOfAccessFromThePushedRulesAndReportsIt) {
    ASSERT_GT(bplist::encode(rules_).size(), 2 * chunkSize) << "the push should take several chunks";
    ASSERT_NO_FATAL_FAILURE(start());

    const std::vector<AccessCase> cases = {
        {"a rule for every process denies", "open", "/usr/bin/cat /data/secret/key", "deny cache=1 form=flags by=handler",
         {"authOpen deny globalRule /usr/bin/cat /data/secret/key"}},
        {"a rule for one program outranks it", "open", "/usr/bin/backup /data/secret/key",
         "allow cache=1 form=flags by=handler", {"authOpen allow rule /usr/bin/backup /data/secret/key"}},
        {"deferred, allowed at once", "open", "/usr/bin/cat /data/ask-allow/a", "allow cache=1 form=flags by=handler",
         {"authOpen deferred:allow globalRule /usr/bin/cat /data/ask-allow/a"}},
        {"deferred, denied at once", "open", "/usr/bin/cat /data/ask-deny/a", "deny cache=1 form=flags by=handler",
         {"authOpen deferred:deny globalRule /usr/bin/cat /data/ask-deny/a"}},
        {"an unlink is a write", "unlink", "/usr/bin/rm /data/readonly/r", "deny cache=1 form=auth by=handler",
         {"authUnlink deny globalRule /usr/bin/rm /data/readonly/r"}},
        {"an open is a read, which the write rule leaves to the default", "open",
         "/usr/bin/head /data/readonly/r apple", "allow cache=1 form=flags by=handler",
         {"authOpen allow categoryDefault /usr/bin/head /data/readonly/r"}},
        {"default for an identified developer", "open", "/opt/tool/bin/tool /data/plain/p developer=TEAMA",
         "allow cache=1 form=flags by=handler", {"authOpen allow categoryDefault /opt/tool/bin/tool /data/plain/p"}},
        {"default for an ad-hoc program", "open", "/opt/adhoc/tool /data/plain/q adhoc",
         "deny cache=1 form=flags by=handler", {"authOpen deferred:deny categoryDefault /opt/adhoc/tool /data/plain/q"}},
        {"default for an unsigned program", "unlink", "/usr/local/bin/wipe /data/plain/r",
         "deny cache=1 form=auth by=handler", {"authUnlink deferred:deny categoryDefault /usr/local/bin/wipe /data/plain/r"}},
        {"a developer-only rule meets an identified developer", "open", "/opt/vendor/tool /data/vendor/v developer=TEAMB",
         "deny cache=1 form=flags by=handler", {"authOpen deny globalRule /opt/vendor/tool /data/vendor/v"}},
        {"but not a program the signature check finds to be from the store", "open",
         "/opt/store/app /data/vendor/v developer=TEAMC", "allow cache=1 form=flags by=handler",
         {"authOpen allow categoryDefault /opt/store/app /data/vendor/v"}},
        {"a rename whose destination is denied", "rename", "/usr/bin/mv /data/plain/a /data/secret/b apple",
         "deny cache=0 form=auth by=handler",
         {"authRename allow categoryDefault /usr/bin/mv /data/plain/a", "authRename deny globalRule /usr/bin/mv /data/secret/b"}},
        {"a rename whose source read is deferred and denied at once", "rename",
         "/usr/bin/mv /data/ask-deny/c /data/plain/d apple", "deny cache=1 form=auth by=handler",
         {"authRename deferred:deny globalRule /usr/bin/mv /data/ask-deny/c",
          "authRename allow categoryDefault /usr/bin/mv /data/plain/d"}},
        {"a source read deferred and allowed at once does not let through a write deferred and denied at once",
         "rename", "/usr/bin/mv /data/ask-allow/e /data/ask-deny/f apple", "deny cache=1 form=auth by=handler",
         {"authRename deferred:allow globalRule /usr/bin/mv /data/ask-allow/e",
          "authRename deferred:deny globalRule /usr/bin/mv /data/ask-deny/f"}},
        {"a rename to a new name in a guarded folder", "rename-new", "/usr/bin/mv /data/plain/g /data/secret new apple",
         "deny cache=0 form=auth by=handler",
         {"authRename allow categoryDefault /usr/bin/mv /data/plain/g",
          "authRename deny globalRule /usr/bin/mv /data/secret/new"}},
        {"another kernel client is let through unrecorded", "open", "/usr/bin/scanner /data/secret/other es-client",
         "allow cache=1 form=flags by=handler", {}},
    };

    extension_->send("classify /opt/store/app appStore");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        extension_->send(cases[i].verb + " c" + std::to_string(i) + " " + cases[i].arguments);
    }
    std::vector<std::string> expectedEvents;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(extension_->answerTo("c" + std::to_string(i)), cases[i].answer);
        expectedEvents.insert(expectedEvents.end(), cases[i].events.begin(), cases[i].events.end());
    }
    EXPECT_EQ(eventsOfAllSent(), expectedEvents);
}

TEST_F(SimulatedExtensionTest, RefusesToLetItselfOrTheDaemonBeSuspended) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto instance = [](pid_t pid, std::int64_t versionOffset = 0) {
        return std::to_string(pid) + " " + std::to_string(static_cast<std::int64_t>(startTimeOf(pid)) + versionOffset);
    };
    const pid_t extension = extension_->pid();
    const pid_t daemon = daemon_->pid();

    const std::vector<AccessCase> cases = {
        {"suspending the extension", "suspend", "/usr/bin/kill " + instance(extension) + " /opt/tolvane/extension",
         "deny cache=0 form=auth by=handler",
         {"authSuspendDenied deny tamperGuard /usr/bin/kill /opt/tolvane/extension"}},
        {"resuming it", "resume", "/usr/bin/kill " + instance(extension) + " /opt/tolvane/extension",
         "allow cache=0 form=auth by=handler", {}},
        {"a later process under its pid", "suspend", "/usr/bin/kill " + instance(extension, 1) + " /opt/other",
         "allow cache=0 form=auth by=handler", {}},
        {"suspending the daemon", "suspend", "/usr/bin/kill " + instance(daemon) + " /opt/tolvane/daemon",
         "deny cache=0 form=auth by=handler", {"authSuspendDenied deny tamperGuard /usr/bin/kill /opt/tolvane/daemon"}},
        {"suspending anyone else", "suspend", "/usr/bin/kill " + instance(::getpid()) + " /opt/test",
         "allow cache=0 form=auth by=handler", {}},
    };
    std::vector<std::string> expectedEvents;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        extension_->send(cases[i].verb + " s" + std::to_string(i) + " " + cases[i].arguments);
        EXPECT_EQ(extension_->answerTo("s" + std::to_string(i)), cases[i].answer);
        expectedEvents.insert(expectedEvents.end(), cases[i].events.begin(), cases[i].events.end());
    }
    EXPECT_EQ(eventsOfAllSent(), expectedEvents);
}

struct FailOpenCase {
    const char* what;
    std::string push;
    std::vector<std::string> daemonOptions;
    std::string answer;
    std::string source;
};

TEST_F(SimulatedExtensionTest, AllowsWhenItCannotDecideFromSyncedRulesOrProtectionIsPaused) {
    // "retry" makes the extension report its status once more, after the
    // steps before it have been handled.
    const std::vector<FailOpenCase> cases = {
        {"the daemon speaks another protocol version", standardPush + ",retry", {"--version", "2"},
         "allow cache=0 form=flags by=handler", "failOpen"},
        {"the daemon cleared the rules", standardPush + ",clear,retry", {}, "allow cache=0 form=flags by=handler",
         "failOpen"},
        // Not a failure: the pause is the user's choice, and its answers
        // may be reused until protection resumes and clears them.
        {"protection is paused", standardPush + ",paused=1,retry", {}, "allow cache=1 form=flags by=handler",
         "protectionPaused"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(start(row.push, row.daemonOptions));
        ASSERT_EQ(daemon_->lineStartingWith("status "), "status ready");
        // The answer to the version question travels on another connection
        // than the push, in no fixed order with it: ask about new files
        // (no earlier answer applies) until the extension allows one.
        std::string target;
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + waitLimit;
        for (int attempt = 0; answer.rfind("allow", 0) != 0 && std::chrono::steady_clock::now() < deadline; ++attempt) {
            const std::string id = "f" + std::to_string(attempt);
            target = "/data/secret/file-" + std::to_string(attempt);
            extension_->send("open " + id + " /usr/bin/cat " + target);
            answer = extension_->answerTo(id);
        }
        EXPECT_EQ(answer, row.answer);
        const auto events = eventsThrough(*daemon_, target);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "authOpen allow " + row.source + " /usr/bin/cat " + target);
    }
}

TEST_F(SimulatedExtensionTest, RegistersAgainWithARestartedDaemonAndTakesItsRules) {
    ASSERT_NO_FATAL_FAILURE(start());
    daemon_->kill();
    daemon_.reset();

    // The new daemon announces its listener; the extension registers with
    // it and decides from the rules it pushes.
    rules_ = {makeRule("/data/other/**", Decision::deny())};
    daemon_.emplace(std::vector<std::string>{"--push", standardPush, "--rule-file", runtime_.writeRules(rules_),
                                             "--print-events", "yes"});
    ASSERT_EQ(daemon_->lineStartingWith("registered"), "registered");
    ASSERT_EQ(daemon_->lineStartingWith("pushed"), "pushed");
    ASSERT_EQ(daemon_->lineStartingWith("status "), "status ready");

    // "pushed" means sent, not yet installed: ask until the new rule answers.
    std::string answer;
    for (int attempt = 0; attempt < 400 && answer != "deny cache=1 form=flags by=handler"; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string id = "r" + std::to_string(attempt);
        extension_->send("open " + id + " /usr/bin/cat /data/other/x apple");
        answer = extension_->answerTo(id);
    }
    EXPECT_EQ(answer, "deny cache=1 form=flags by=handler") << "the new daemon's rules were never installed";
    extension_->send("open old /usr/bin/cat /data/secret/key apple");
    EXPECT_EQ(extension_->answerTo("old"), "allow cache=1 form=flags by=handler") << "the old rules are gone";
    const auto events = eventsThrough(*daemon_, "/data/secret/key");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "authOpen deny globalRule /usr/bin/cat /data/other/x");
    EXPECT_EQ(events.back(), "authOpen allow categoryDefault /usr/bin/cat /data/secret/key");
}

TEST_F(SimulatedExtensionTest, TriesARefusedRegistrationAgain) {
    daemon_.emplace(std::vector<std::string>{"--register-reply", "no"});
    extension_.emplace();
    ASSERT_EQ(daemon_->lineStartingWith("register-refused"), "register-refused");
    EXPECT_EQ(daemon_->lineStartingWith("register-refused"), "register-refused") << "no second attempt came";
}

TEST_F(SimulatedExtensionTest, OnSigtermAllowsWhatIsPendingAndExitsWithZero) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The signature check of this program waits until someone else has
    // answered its open, so the open stays pending; the unlink waits in
    // the kernel client's queue behind it.
    extension_->send("stall /opt/slow/tool");
    extension_->send("open p1 /opt/slow/tool /data/secret/p developer=TEAMS");
    ASSERT_EQ(extension_->lineStartingWith("stalled "), "stalled /opt/slow/tool");
    extension_->send("unlink p2 /usr/bin/rm /data/secret/q");
    ASSERT_EQ(extension_->lineStartingWith("delivered p2"), "delivered p2");

    extension_->signal(SIGTERM);
    const auto lines = extension_->remainingLines();
    EXPECT_EQ(extension_->waitForExit(), 0);
    // The unlink is allowed either by the client's teardown, or by the
    // handler, which it may still reach once the open is out of the way:
    // the pending messages are answered by then, so it fails open.
    EXPECT_THAT(lines, ElementsAre("answer p1 allow cache=0 form=flags by=handler",
                                   AnyOf("answer p2 allow cache=0 form=auth by=teardown",
                                         "answer p2 allow cache=0 form=auth by=handler")));
}

TEST_F(SimulatedExtensionTest, OnSigtermBeforeAnyRulesExitsWithZero) {
    ASSERT_NO_FATAL_FAILURE(launch("identity"));
    extension_->signal(SIGTERM);
    EXPECT_EQ(extension_->waitForExit(), 0);
}

TEST_F(SimulatedExtensionTest, OnlyItsOwnUserMayPostItsShutdown) {
    if (::geteuid() != 0) GTEST_SKIP() << "posting as another user needs root";
    const auto stranger = nobody();
    if (!stranger) GTEST_SKIP() << "this system has no user nobody";
    ASSERT_NO_FATAL_FAILURE(start());

    // A copy the stranger can reach wherever the build tree lives.
    const ReachableProgramCopy strangersPeer(NOTIFY_TEST_PEER);
    ChildProcess strangerPost(strangersPeer.path(), {"post", runtime_.notificationDirectory(), shutdownNotification},
                              stranger->first, stranger->second);
    EXPECT_EQ(strangerPost.wait(waitLimit), 3) << "the post should be refused as not permitted";
    extension_->send("open n1 /usr/bin/cat /data/secret/n");
    EXPECT_EQ(extension_->answerTo("n1"), "deny cache=1 form=flags by=handler") << "still guarding";

    ChildProcess ownPost(NOTIFY_TEST_PEER, {"post", runtime_.notificationDirectory(), shutdownNotification});
    EXPECT_EQ(ownPost.wait(waitLimit), 0);
    EXPECT_EQ(extension_->waitForExit(), 0);
}

} // namespace
} // namespace pellmark::testing
