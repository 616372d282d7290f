// The pure pieces under both backends: what an answer permits, how /proc is
// read, the bounded caches and how a creation failure is named.
#include <gtest/gtest.h>

#include <sys/fanotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FakeExecutableIdentityProvider.hpp"
#include "platform/es/BoundedMap.hpp"
#include "platform/es/ESAnswerCache.hpp"
#include "platform/es/ESMessageBuilders.hpp"
#include "platform/es/ExecutableIdentityCache.hpp"
#include "platform/es/PidfdFacts.hpp"
#include "platform/es/ProcessFacts.hpp"
#include "platform/es/ProcessInstanceCache.hpp"
#include "platform/es/RealEndpointSecurity.hpp"
#include "platform/system/FileDescriptor.hpp"
#include "platform/system/ProcessStatus.hpp"
#include "tests/support/TemporaryDirectory.hpp"

namespace pellmark {
namespace {

// Each row pairs the flags an answer grants with the flags an open asks for. A request of 0 is
// covered only by a grant that holds both read and write, or by esAllowAllFlags. A grant of 0
// permits nothing, not even a request of 0.
TEST(AnswerTests, FlagsPermitAnOpenOnlyWhenTheyGrantEverythingAsked) {
    const struct {
        std::uint32_t granted;
        std::uint32_t requested;
        bool permitted;
    } cases[] = {
        {esAllowAllFlags, esOpenRead, true},
        {esAllowAllFlags, 0, true},
        {0, esOpenRead, false},
        {0, 0, false},
        {esOpenRead, esOpenRead, true},
        {esOpenRead, esOpenRead | esOpenWrite, false},
        // Unknown access (fanotify): a read-only grant cannot cover a write.
        {esOpenRead, 0, false},
        {esOpenRead | esOpenWrite, 0, true},
    };
    // The free function and the answer built from the same flags are checked against one table, so
    // the two cannot disagree. The message prints both numbers of a failing row.
    for (const auto& c : cases) {
        EXPECT_EQ(esOpenPermitted(c.granted, c.requested), c.permitted) << c.granted << " " << c.requested;
        EXPECT_EQ(ESAnswer::withFlags(c.granted, false).permits(c.requested), c.permitted);
    }
    // An answer made from an auth result ignores the requested flags: allow permits a request of
    // 0, and deny refuses it even when its second argument is true.
    EXPECT_TRUE(ESAnswer::withAuthResult(ESAuthResult::allow, false).permits(0));
    EXPECT_FALSE(ESAnswer::withAuthResult(ESAuthResult::deny, true).permits(0));
    // allowFor chooses the form of the answer by event type: an open is allowed by granting every
    // flag, and a rename by a plain allow result, both with false as the second argument.
    EXPECT_EQ(ESAnswer::allowFor(ESKernelEventType::authOpen), ESAnswer::withFlags(esAllowAllFlags, false));
    EXPECT_EQ(ESAnswer::allowFor(ESKernelEventType::authRename), ESAnswer::withAuthResult(ESAuthResult::allow, false));
}

// The tail holds the fields that follow the command name in /proc/PID/stat: the state, then the
// parent pid (17) as the fourth field and the start time (987654321) as the twenty-second.
TEST(ProcessFactsTests, ParsesStatLinesWhoseCommandNameHoldsBlanksAndParentheses) {
    const std::string tail = " S 17 4 4 0 -1 4194560 600 0 0 0 3 1 0 0 20 0 1 0 987654321 9000 300";
    const struct {
        std::string text;
        std::optional<ProcessStatus> expected;
    } cases[] = {
        {"42 (cat)" + tail, ProcessStatus{17, 987654321}},
        {"42 (a) b (c d))" + tail + "\n", ProcessStatus{17, 987654321}},
        {"42 (cat) S 17 4", std::nullopt},
        {"42 cat" + tail, std::nullopt},
        {"42 (cat) S x 4 4 0 -1 4194560 600 0 0 0 3 1 0 0 20 0 1 0 987654321", std::nullopt},
        {"", std::nullopt},
    };
    // The second case has a command name with blanks and a stray ')', so the name can only end at
    // the last ')'. A trailing newline is accepted. A line cut short, a name without parentheses,
    // a non-numeric parent pid and an empty line each give nullopt.
    for (const auto& c : cases) {
        EXPECT_EQ(parseProcessStatus(c.text), c.expected) << c.text;
    }
}

// Uses the test process itself, whose /proc entry is sure to exist for the whole test.
TEST(ProcessFactsTests, ReadsTheRunningProcessFromProc) {
    const auto status = readProcessStatus(::getpid());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->ppid, ::getppid());
    EXPECT_GT(status->startTime, 0u);
    // The audit token pairs the pid with its start time, so a reused pid with a later start gives
    // a different token.
    EXPECT_EQ(esAuditTokenOf(::getpid()), (ESAuditToken{::getpid(), status->startTime}));
    // Pid -1 has no /proc entry, so nothing is read.
    EXPECT_FALSE(readProcessStatus(-1));

    // The link names this test binary, which shows the link is read whole and not just its first
    // bytes.
    const auto executable = readLinkText("/proc/self/exe");
    ASSERT_TRUE(executable);
    EXPECT_NE(executable->find("platform_es_tests"), std::string::npos);
}

// A child that waits for a line on its standard input, then runs /bin/cat
// (which, reading the rest, waits for the pipe's end).
struct ExecutingChild {
    // pid stays -1 if the pipe fails, and input stays -1 until the parent holds the write end.
    pid_t pid = -1;
    int input = -1;

    // The child makes the pipe's read end its standard input and closes both original ends. It
    // execs cat only after reading one byte. On end of file or an error it leaves with _Exit, so
    // the forked copy of the test runs no exit handlers.
    ExecutingChild() {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[0], 0);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            char line;
            if (::read(0, &line, 1) == 1) {
                ::execl("/bin/cat", "cat", static_cast<char*>(nullptr));
            }
            std::_Exit(1);
        }
        ::close(pipeFds[0]);
        // The parent keeps only the write end. Closing it later gives the child, or the cat it
        // became, end of file.
        input = pipeFds[1];
    }
    // Lets the child exec, and returns once it has.
    bool exec() const {
        // Polls /proc/PID/exe up to 1000 times, 2 ms apart (about two seconds), until the link
        // names cat. It returns false if the byte cannot be written or the exec never shows.
        if (::write(input, "\n", 1) != 1) return false;
        for (int tries = 0; tries < 1000; ++tries) {
            const auto name = executableName(pid);
            if (name == "cat") return true;
            ::usleep(2000);
        }
        return false;
    }
    // When the link has no '/', rfind gives npos and npos + 1 wraps to 0, so the whole target is
    // kept. An unreadable link, as for a process that is gone, gives an empty name.
    static std::string executableName(pid_t pid) {
        const auto target = readLinkText("/proc/" + std::to_string(pid) + "/exe");
        return target ? target->substr(target->rfind('/') + 1) : std::string();
    }
    // The write end must be closed before waitpid. Otherwise cat never sees end of file and the
    // wait never returns.
    void reap() {
        ::close(input);
        ::waitpid(pid, nullptr, 0);
    }
};

// The first lookUp reads the parent from /proc and says so with parentJustRead. The executable's
// inode must match a stat of /proc/self/exe.
TEST(ProcessFactsTests, AnInstanceIsHeldByItsProcDirectoryAcrossExecAndNotBeyondItsLife) {
    ProcessInstanceCache instances(4);
    const auto own = instances.lookUp(::getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->token, esAuditTokenOf(::getpid()));
    EXPECT_EQ(own->ppid, ::getppid());
    EXPECT_TRUE(own->parentJustRead);
    struct stat executable;
    ASSERT_EQ(::stat("/proc/self/exe", &executable), 0);
    ASSERT_TRUE(own->executable);
    EXPECT_EQ(own->executable->inode, executable.st_ino);
    // value_or lets a pidfd whose parent cannot be read pass, but a parent that is read and wrong
    // still fails.
    EXPECT_EQ(pidfdParent(own->pidfd).value_or(::getppid()), ::getppid());
    const auto again = instances.lookUp(::getpid());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->token, own->token);
    EXPECT_EQ(again->ppid, ::getppid()); // remembered: /proc/PID/stat was not read again
    EXPECT_FALSE(again->parentJustRead);

    // execve keeps the pid and the start time; the executable is seen anew.
    ExecutingChild child;
    // A failed pipe or fork leaves pid at -1 and stops the test here.
    ASSERT_GT(child.pid, 0);
    const auto before = instances.lookUp(child.pid);
    ASSERT_TRUE(before && before->executable);
    // Before the exec the forked child still runs the test binary, so its executable is the one
    // just stat'ed.
    EXPECT_EQ(before->executable->inode, executable.st_ino);
    ASSERT_TRUE(child.exec());
    struct stat cat;
    ASSERT_EQ(::stat("/bin/cat", &cat), 0);
    const auto after = instances.lookUp(child.pid);
    ASSERT_TRUE(after && after->executable);
    // The exec changes neither the pid nor the start time, so the token is the same, and the
    // parent is taken from memory. Only the executable is seen anew, with cat's inode.
    EXPECT_EQ(after->token, before->token);
    EXPECT_FALSE(after->parentJustRead);
    EXPECT_EQ(after->executable->inode, cat.st_ino);

    // Reaped: its held directory shows nothing, and nothing holds the pid.
    child.reap();
    // After the reap the process is gone, so nothing is found. Pid 0 and pid -1 are refused as
    // well.
    EXPECT_FALSE(instances.lookUp(child.pid));
    EXPECT_FALSE(instances.lookUp(0));
    EXPECT_FALSE(instances.lookUp(-1));
}

// A child running its own copy of sleep, so that the test may rename and
// remove the executable.
struct SleepingCopy {
    // folder is declared before executable, so it is built first and executable can be formed from
    // it.
    testing::TemporaryDirectory folder;
    std::string executable = folder / "first";
    pid_t pid = -1;

    // Copies sleep into the temporary folder and gives the owner full permissions so the copy can
    // be exec'ed. Then it polls for up to about two seconds until /proc shows the child running
    // the copy.
    SleepingCopy() {
        std::filesystem::copy_file("/bin/sleep", executable);
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        pid = ::fork();
        if (pid == 0) {
            ::execl(executable.c_str(), "sleep", "60", static_cast<char*>(nullptr));
            // Reached only if the exec fails.
            std::_Exit(1);
        }
        for (int tries = 0; tries < 1000 && readLinkText("/proc/" + std::to_string(pid) + "/exe") != executable;
             ++tries) {
            ::usleep(2000);
        }
    }
    // Kills and reaps the child before the members are destroyed, so the folder is removed only
    // after the process has ended.
    ~SleepingCopy() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// Asking twice with the same executable gives the same path both times.
TEST(ProcessFactsTests, TheExecutablesPathIsReadAgainOnceTheExecutableIsRenamedOrRemoved) {
    SleepingCopy child;
    ASSERT_GT(child.pid, 0);
    ProcessInstanceCache instances(4);
    const auto seen = instances.lookUp(child.pid);
    ASSERT_TRUE(seen && seen->executable);
    EXPECT_EQ(instances.executablePath(child.pid, seen->executable), child.executable);
    EXPECT_EQ(instances.executablePath(child.pid, seen->executable), child.executable);

    // A change time has the kernel's clock tick as its grain.
    ::usleep(20000);
    // After the rename, the next lookUp sees a changed executable. The path is then read again and
    // gives the new name.
    const std::string renamed = child.folder / "second";
    ASSERT_EQ(::rename(child.executable.c_str(), renamed.c_str()), 0);
    const auto afterRename = instances.lookUp(child.pid);
    ASSERT_TRUE(afterRename && afterRename->executable);
    EXPECT_NE(afterRename->executable, seen->executable);
    EXPECT_EQ(instances.executablePath(child.pid, afterRename->executable), renamed);

    ::usleep(20000);
    // Once the file is removed, the kernel's /proc/PID/exe link shows the last name with "
    // (deleted)" appended, and that text is passed through as the path.
    ASSERT_EQ(::unlink(renamed.c_str()), 0);
    const auto afterRemoval = instances.lookUp(child.pid);
    ASSERT_TRUE(afterRemoval && afterRemoval->executable);
    EXPECT_EQ(instances.executablePath(child.pid, afterRemoval->executable), renamed + " (deleted)");
    EXPECT_EQ(instances.executablePath(::getpid(), afterRemoval->executable), std::nullopt); // no entry
}

// The parent is remembered from the first sight, and read again only when
// asked: a process whose parent ends goes to the nearest subreaper.
TEST(ProcessFactsTests, AnOrphansNewParentIsSeenOnceTheParentIsReadAgain) {
    // Makes the test process a child subreaper, so the orphaned grandchild is handed to it and the
    // new parent is this process.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // A pipe for each to wait on, so that each byte ends the one it is for.
    int endParent[2], endGrandchild[2], report[2];
    ASSERT_EQ(::pipe(endParent), 0);
    ASSERT_EQ(::pipe(endGrandchild), 0);
    ASSERT_EQ(::pipe(report), 0);
    // The forked parent forks the grandchild, which waits on its own pipe. The parent then sends
    // the grandchild's pid back and waits on its pipe, so the test decides when each one ends.
    const pid_t parent = ::fork();
    if (parent == 0) {
        const pid_t grandchild = ::fork();
        char line;
        if (grandchild == 0) {
            (void)!::read(endGrandchild[0], &line, 1);
            std::_Exit(0);
        }
        (void)!::write(report[1], &grandchild, sizeof grandchild);
        (void)!::read(endParent[0], &line, 1);
        std::_Exit(0);
    }
    pid_t grandchild = -1;
    // The pid comes back as the raw bytes of a pid_t, which both sides share because they are
    // forks of one process.
    ASSERT_EQ(::read(report[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));

    ProcessInstanceCache instances(4);
    const auto seen = instances.lookUp(grandchild);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->ppid, parent);
    // Ending the parent and reaping it orphans the grandchild, which is then reparented.
    ASSERT_EQ(::write(endParent[1], "x", 1), 1);
    ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
    // The cached entry still names the old parent, because lookUp does not read the parent again.
    EXPECT_EQ(instances.lookUp(grandchild)->ppid, parent);
    // refreshParent reads the parent again, and only then is the reparenting seen.
    instances.refreshParent(grandchild);
    EXPECT_EQ(instances.lookUp(grandchild)->ppid, ::getpid());

    ASSERT_EQ(::write(endGrandchild[1], "x", 1), 1);
    EXPECT_EQ(::waitpid(grandchild, nullptr, 0), grandchild);
    // All six pipe ends are closed and the subreaper setting is undone, so later tests in the same
    // process are not affected.
    for (int fd : {endParent[0], endParent[1], endGrandchild[0], endGrandchild[1], report[0], report[1]}) {
        ::close(fd);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(ProcessFactsTests, AReapedProcessIsNoLongerHeldByItsPidfd) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::_Exit(0);
    }
    // The pidfd is opened while the exited child is still a zombie that holds its pid. A failed
    // pidfd_open stops the test at the next check.
    const FileDescriptor gone(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    ASSERT_TRUE(gone.valid());
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // Once the child is reaped, the pid is free, and the pidfd must report that it no longer holds
    // it.
    EXPECT_FALSE(pidfdStillHoldsItsPid(gone.get()));
}

// Every byte, whether UTF-8 or not, and the whole target however long.
TEST(ProcessFactsTests, LinkTargetsComeBackWholeAndByteForByte) {
    // mkdtemp replaces the six X's in place with a unique name.
    char folder[] = "/tmp/tolvane-links-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/link";
    // A target of PATH_MAX - 1 bytes, one short of PATH_MAX, leaves room for the terminating NUL.
    const std::string longest = "/" + std::string(PATH_MAX - 2, 'x');
    // The targets cover bytes that are not UTF-8, a valid two-byte UTF-8 character, and lengths of
    // 256, 301 and PATH_MAX - 1 bytes.
    for (const std::string& target : {std::string("/home/u/secret\xFF"), std::string("/home/u/secret\xFE"),
                                     std::string("/home/u/caf\xC3\xA9"), "/" + std::string(255, 'a'),
                                     "/" + std::string(300, 'b'), longest}) {
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        // The failure message prints only the length, since the longest target would flood the
        // output.
        EXPECT_EQ(readLinkText(link), target) << target.size();
        // The link is removed after each target because symlink cannot create a link over one that
        // exists.
        ASSERT_EQ(::unlink(link.c_str()), 0);
    }
    ::rmdir(folder);
}

// The map holds two entries and evicts by insertion order, not by use. Reading key 1 does not save
// it, and reassigning key 2 keeps its place, so inserting key 3 evicts key 1.
TEST(BoundedMapTests, EvictsTheOldestInsertionEvenWhenItWasJustRead) {
    BoundedMap<int, int, std::hash<int>> map(2);
    map.insertOrAssign(1, 10);
    map.insertOrAssign(2, 20);
    ASSERT_NE(map.find(1), nullptr);
    map.insertOrAssign(2, 21); // an update keeps its place
    map.insertOrAssign(3, 30);
    EXPECT_EQ(map.find(1), nullptr);
    EXPECT_EQ(*map.find(2), 21);
    EXPECT_EQ(*map.find(3), 30);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
}

// Open and unlink act on one file and get a key. Rename names two files and suspend-resume names
// none, so neither gets one.
TEST(AnswerCacheKeyTests, OnlySingleFileAuthorisationsWithAKnownFileHaveAKey) {
    const ESProcess process = makeProcess();
    EXPECT_TRUE(ESAnswerCacheKey::of(makeOpenMessage(process, "/a")));
    EXPECT_TRUE(ESAnswerCacheKey::of(makeUnlinkMessage(process, "/a")));
    EXPECT_FALSE(ESAnswerCacheKey::of(makeRenameMessage(process, "/a", "/b")));
    EXPECT_FALSE(ESAnswerCacheKey::of(makeSuspendResumeMessage(process, process)));
    ESMessage unknownFile = makeOpenMessage(process, "/a");
    // An open whose file stat is reset to a default-constructed value counts as naming no known
    // file, so it gets no key.
    std::get<ESEventOpen>(unknownFile.event).file.stat = {};
    EXPECT_FALSE(ESAnswerCacheKey::of(unknownFile));
}

// Two processes with the same executable path and stat share one provider call. Each field is
// compared on its own, and the facts are all distinct, so copying one field into another would
// show.
TEST(ExecutableIdentityCacheTests, AsksOncePerStateOfTheExecutableAndCopiesEveryFact) {
    const ExecutableIdentity facts = testing::distinctIdentityFacts();
    auto provider = std::make_shared<testing::FakeExecutableIdentityProvider>(facts);
    ExecutableIdentityCache cache(provider, 16);

    ESProcess first = makeProcess(10, "/usr/bin/cat");
    ESProcess second = makeProcess(11, "/usr/bin/cat");
    cache.fill(first);
    cache.fill(second);
    for (const ESProcess* process : {&first, &second}) {
        EXPECT_EQ(process->signingId, facts.signingId);
        EXPECT_EQ(process->teamId, facts.teamId);
        EXPECT_EQ(process->cdhash, facts.cdhash);
        EXPECT_EQ(process->codesigningFlags, facts.codesigningFlags);
        EXPECT_EQ(process->isPlatformBinary, facts.isPlatformBinary);
    }
    EXPECT_EQ(provider->asked().size(), 1u);

    ESProcess rebuilt = makeProcess(12, "/usr/bin/cat");
    // Bumping the modification time makes a new state of the same file, so the provider is asked a
    // second time.
    rebuilt.executable.stat.modifiedSeconds += 1;
    cache.fill(rebuilt);
    EXPECT_EQ(provider->asked().size(), 2u);

    ESProcess unknown = makeProcess(13, "/usr/bin/cat");
    // With no executable path there is nothing to ask about: the provider is not called and the
    // signing id stays empty.
    unknown.executable.path.reset();
    cache.fill(unknown);
    EXPECT_EQ(unknown.signingId, std::nullopt);
    EXPECT_EQ(provider->asked().size(), 2u);

    // With no provider, the process is left unsigned: no flags and not a platform binary.
    ExecutableIdentityCache withoutProvider(nullptr, 16);
    ESProcess unsigned_ = makeProcess();
    withoutProvider.fill(unsigned_);
    EXPECT_EQ(unsigned_.codesigningFlags, 0u);
    EXPECT_FALSE(unsigned_.isPlatformBinary);
}

// What the fanotify reader may use: facts confirmed in the current interval,
// the provider never asked.
TEST(ExecutableIdentityCacheTests, RememberedFactsAreOnlyThoseConfirmedInTheCurrentInterval) {
    const ExecutableIdentity facts = testing::distinctIdentityFacts();
    auto provider = std::make_shared<testing::FakeExecutableIdentityProvider>(facts);
    ESTimePoint now{};
    // The clock lambda captures now by reference, so the test moves time forward by hand. The
    // interval is one second.
    ExecutableIdentityCache cache(provider, 16, [&now] { return now; }, std::chrono::seconds(1));
    ESProcess process = makeProcess(10, "/opt/tool/tool");

    // Before any fill, nothing is remembered, and the process is left untouched.
    EXPECT_FALSE(cache.fillRemembered(process)); // never seen
    EXPECT_EQ(process.signingId, std::nullopt);
    ESProcess filled = process;
    cache.fill(filled);
    // The count of dependency checks is taken after the fill, so the checks below show that
    // fillRemembered adds none.
    const std::size_t checks = provider->dependencyChecks();

    ESProcess early = process;
    EXPECT_TRUE(cache.fillRemembered(early));
    EXPECT_EQ(early.signingId, filled.signingId);
    EXPECT_EQ(early.teamId, filled.teamId);
    EXPECT_EQ(early.cdhash, filled.cdhash);
    EXPECT_EQ(early.codesigningFlags, filled.codesigningFlags);
    EXPECT_EQ(early.isPlatformBinary, filled.isPlatformBinary);

    // A new interval: only fill() may recheck.
    now += std::chrono::seconds(1);
    ESProcess later = process;
    // Once the interval has passed, remembered facts are no longer current. fillRemembered refuses
    // them without asking the provider or checking dependencies.
    EXPECT_FALSE(cache.fillRemembered(later));
    EXPECT_EQ(later.signingId, std::nullopt);
    EXPECT_EQ(provider->dependencyChecks(), checks);
    EXPECT_EQ(provider->asked().size(), 1u);

    // Nothing to know: as unsigned as fill() would leave it.
    ESProcess unknown = makeProcess(13, "/usr/bin/cat");
    unknown.executable.path.reset();
    // A process with no path counts as answered, and is left unsigned just as fill() would leave
    // it.
    EXPECT_TRUE(cache.fillRemembered(unknown));
    EXPECT_EQ(unknown.signingId, std::nullopt);
}

TEST(ExecutableIdentityCacheTests, RechecksWhatTheFactsRestOnAtMostOncePerInterval) {
    ExecutableIdentity facts = testing::distinctIdentityFacts();
    auto provider = std::make_shared<testing::FakeExecutableIdentityProvider>(facts);
    ESTimePoint now{};
    ExecutableIdentityCache cache(provider, 16, [&now] { return now; }, std::chrono::seconds(1));
    // Each call builds a fresh process, so the signing id it returns can come only from the cache.
    const auto fill = [&] {
        ESProcess process = makeProcess(10, "/opt/tool/tool");
        cache.fill(process);
        return process.signingId;
    };

    EXPECT_EQ(fill(), facts.signingId);
    // Taken before the facts were drawn, so a change meanwhile is not lost.
    EXPECT_EQ(provider->dependencyChecks(), 1u);
    // Both fills fall in the first interval and cause no dependency check.
    fill();
    fill();
    EXPECT_EQ(provider->dependencyChecks(), 1u); // within the interval: no look at all

    // The signature beside the executable changes: noticed at the next
    // interval, not before, and the facts are drawn anew.
    provider->setDependencies({FileIdentity{1, 2, 3, 4, 5, 6, 7}, 0, 0});
    facts.signingId = "com.example.resigned";
    provider->setFacts(facts);
    // The provider's dependencies and facts have changed, but within the interval the cache still
    // gives the old facts.
    EXPECT_EQ(fill(), "org.debian.coreutils.cat");
    // 999 ms is still inside the interval. One more millisecond reaches a full second, and the
    // recheck then sees the new dependencies and asks for the facts again.
    now += std::chrono::milliseconds(999);
    EXPECT_EQ(fill(), "org.debian.coreutils.cat");
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(fill(), "com.example.resigned");
    EXPECT_EQ(provider->asked().size(), 2u);
    const std::size_t checks = provider->dependencyChecks();

    // Unchanged dependencies: one look per interval, the facts kept.
    for (int interval = 1; interval <= 3; ++interval) {
        // Each new second allows one dependency check, which the first of the two fills uses. The
        // provider is not asked again, since nothing changed.
        now += std::chrono::seconds(1);
        EXPECT_EQ(fill(), "com.example.resigned");
        EXPECT_EQ(fill(), "com.example.resigned");
        EXPECT_EQ(provider->dependencyChecks(), checks + interval);
    }
    EXPECT_EQ(provider->asked().size(), 2u);

    // The anchors or the package database change.
    provider->setDependencies({FileIdentity{1, 2, 3, 4, 5, 6, 7}, 0, 1});
    facts.signingId.reset();
    provider->setFacts(facts);
    now += std::chrono::seconds(1);
    EXPECT_EQ(fill(), std::nullopt);
    EXPECT_EQ(provider->asked().size(), 3u);
}

// EPERM, EMFILE and EINVAL each have their own result. ENOSYS and ENOMEM both become errInternal.
TEST(FanotifyCreationTests, NamesEachFailureOfTheKernel) {
    const struct {
        int error;
        ESNewClientResult result;
    } cases[] = {
        {EPERM, ESNewClientResult::errNotPermitted},
        {EMFILE, ESNewClientResult::errTooManyClients},
        {EINVAL, ESNewClientResult::errInvalidArgument},
        {ENOSYS, ESNewClientResult::errInternal},
        {ENOMEM, ESNewClientResult::errInternal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(esNewClientResultForFanotifyError(c.error), c.result) << c.error;
    }
}

TEST(FanotifyCreationTests, AClientWithoutAScopeIsRefused) {
    // Built from an empty {} argument. newClient then refuses with errInvalidArgument and hands
    // back no client, even though the handler is valid.
    RealEndpointSecurity security({});
    const auto outcome = security.newClient([](const ESMessage&) {});
    EXPECT_EQ(outcome.result, ESNewClientResult::errInvalidArgument);
    EXPECT_EQ(outcome.client, nullptr);
}

} // namespace
} // namespace pellmark
