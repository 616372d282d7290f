/*
 * Runs the rename watch as a child process, on a thread of its own, and turns its reports into
 * changes to the ignore marks. start() builds the child's arguments and one anchor directory per
 * followed device, then blocks until the first attempt is over or five seconds pass. run() repeats
 * runOnce() with a doubling delay from one second up to a minute. A write to the wake eventfd
 * stops both the report loop and the pause. Each run ends by emptying the marks' filesystems, so
 * no mark outlives the process that follows renames.
 */
#include "platform/es/FanotifyNameWatch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/es/ESLog.hpp"
#include "platform/es/FanotifyRenameFollower.hpp"
#include "platform/system/SpawnSignals.hpp"

// The spawned watch gets this process's environment.
extern char** environ;

namespace pellmark {

namespace {

using namespace std::chrono_literals;

// Where the watch's process finds its end of the report socket.
constexpr int reportSocketInChild = 3;
constexpr auto firstReportWait = 5s;
constexpr auto firstRestartDelay = 1s;
constexpr auto longestRestartDelay = 60s;

// Starts `argv[0]` with the socket as descriptor 3, stdin on /dev/null and
// the signals this thread blocks unblocked; -1 (errno set) on failure.
pid_t spawnWatch(std::vector<std::string> argv, int socket) {
    // posix_spawn takes a null-terminated array of mutable pointers into the strings; argv is
    // owned here, so they stay alive for the call.
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, and only on the copy.
    posix_spawn_file_actions_adddup2(&actions, socket, reportSocketInChild);
    resetSignalsOnSpawn(attributes);
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error instead of setting errno, so it is copied into errno for the
    // caller's log.
    if (result != 0) {
        errno = result;
        return -1;
    }
    return pid;
}

int reap(pid_t pid) {
    int status = 0;
    // The wait is retried when a signal interrupts it; the result is the child's wait status, or 0
    // if waitpid fails for another reason.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

std::unique_ptr<FanotifyNameWatch> FanotifyNameWatch::start(const std::vector<FanotifyMark>& scope,
                                                            std::shared_ptr<FanotifyIgnoreMarks> marks,
                                                            std::string program) {
    if (program.empty()) return nullptr;
    std::vector<std::string> arguments;
    std::vector<Anchor> anchors;
    for (const FanotifyMark& entry : scope) {
        // Every scope entry goes to the child, as --follow or --skip before its path, so the watch
        // sees the whole scope even where no marks are wanted.
        arguments.push_back(entry.ignoreMarks ? "--follow" : "--skip");
        arguments.push_back(entry.path);
        if (!entry.ignoreMarks) continue;
        // A real descriptor, not O_PATH: open_by_handle_at takes no other.
        // Opening a directory raises no open event the guard asks for.
        Anchor anchor{0, FileDescriptor::open(entry.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        // An entry whose directory cannot be opened or stat'ed gets no anchor, though its argument
        // was still passed.
        const auto status = anchor.fd ? anchor.fd.status() : std::nullopt;
        if (!status) continue;
        anchor.device = status->st_dev;
        // One anchor per device: a later entry on a filesystem already anchored is dropped, and
        // its descriptor closes with it.
        const bool known = std::any_of(anchors.begin(), anchors.end(),
                                       [&](const Anchor& other) { return other.device == anchor.device; });
        if (!known) anchors.push_back(std::move(anchor));
    }
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // With no anchor there is nowhere a mark could be placed, so no watch starts.
    if (anchors.empty() || !wake) return nullptr;
    std::unique_ptr<FanotifyNameWatch> watch(
        new FanotifyNameWatch(std::move(marks), std::move(program), std::move(arguments), std::move(anchors),
                              std::move(wake)));
    {
        std::unique_lock lock(watch->mutex_);
        // Returns once run() or a filesystems report marks the first attempt over, or after five
        // seconds; after a timeout the thread keeps trying in the background.
        watch->firstAttempt_.wait_for(lock, firstReportWait, [&] { return watch->firstAttemptOver_; });
    }
    return watch;
}

FanotifyNameWatch::FanotifyNameWatch(std::shared_ptr<FanotifyIgnoreMarks> marks, std::string program,
                                     std::vector<std::string> arguments, std::vector<Anchor> anchors,
                                     FileDescriptor wake)
    : marks_(std::move(marks)),
      program_(std::move(program)),
      arguments_(std::move(arguments)),
      anchors_(std::move(anchors)),
      wake_(std::move(wake)),
      thread_([this] { run(); }) {}

FanotifyNameWatch::~FanotifyNameWatch() {
    const std::uint64_t wake = 1;
    // The write makes the eventfd readable, which both runOnce's poll and pause() watch for.
    if (::write(wake_.get(), &wake, sizeof wake) != sizeof wake) {
        esLogger().fault("Cannot stop the rename watch: {}", std::strerror(errno));
    }
    if (thread_.joinable()) thread_.join();
    // Nothing follows renames any more: no mark may stay.
    marks_->setFilesystems({});
}

void FanotifyNameWatch::run() {
    auto delay = std::chrono::milliseconds(firstRestartDelay);
    for (;;) {
        const auto started = std::chrono::steady_clock::now();
        const Outcome outcome = runOnce();
        // Whatever the outcome, the end of the first run releases start(); later calls return at
        // once.
        firstAttemptOver();
        if (outcome == Outcome::stopped) return;
        if (outcome == Outcome::nothingToFollow) {
            esLogger().info("No ignore marks: the rename watch can follow none of the scope's filesystems");
            return;
        }
        // A run that lasted a minute or more counts as healthy and resets the backoff; while runs
        // fail quickly the delays go 1, 2, 4, 8, 16, 32, then 60 seconds.
        if (std::chrono::steady_clock::now() - started >= longestRestartDelay) delay = firstRestartDelay;
        if (!pause(delay)) return;
        delay = std::min<std::chrono::milliseconds>(delay * 2, longestRestartDelay);
    }
}

FanotifyNameWatch::Outcome FanotifyNameWatch::runOnce() {
    int ends[2];
    // SOCK_SEQPACKET keeps each report one message, so each recv reads one whole report;
    // close-on-exec keeps both ends out of other children, and spawnWatch's dup2 gives the watch
    // its own copy.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        esLogger().error("Cannot start the rename watch: {}", std::strerror(errno));
        return Outcome::ended;
    }
    FileDescriptor socket(ends[0]);
    std::vector<std::string> argv{program_};
    argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    const pid_t pid = spawnWatch(std::move(argv), ends[1]);
    ::close(ends[1]);
    if (pid < 0) {
        esLogger().error("Cannot start the rename watch {}: {}", program_, std::strerror(errno));
        return Outcome::ended;
    }
    Outcome outcome = Outcome::ended;
    bool readable = true; // false once a report could not be read or applied
    pollfd watched[2] = {{socket.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            esLogger().fault("Polling the rename watch's reports failed: {}", std::strerror(errno));
            readable = false;
            break;
        }
        // A stop request wins over any report still waiting.
        if (watched[1].revents != 0) {
            outcome = Outcome::stopped;
            break;
        }
        char buffer[nameWatchReportMaxSize];
        // MSG_TRUNC makes recv return the message's full length even when it exceeds the buffer,
        // so an oversized report is refused below instead of being decoded cut short.
        const ssize_t length = ::recv(socket.get(), buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
        // EAGAIN covers a poll wake with no message left to read.
        if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (length <= 0) break; // the watch closed its end: it has ended
        const auto report = static_cast<std::size_t>(length) <= sizeof buffer
                                ? decodeNameWatchReport({buffer, static_cast<std::size_t>(length)})
                                : std::nullopt;
        if (!report || !apply(*report)) {
            esLogger().fault("Unreadable report from the rename watch ({} bytes): ending it", length);
            readable = false;
            break;
        }
        // Either the first filesystems report or the end of the run releases start().
        if (report->kind == NameWatchReport::Kind::filesystems) firstAttemptOver();
    }
    // Whatever happens next, nothing follows renames now.
    marks_->setFilesystems({});
    socket.reset();
    // A stopped watch, or one that sent a bad report, is killed; one that closed its socket has
    // ended on its own and is only waited for.
    if (outcome == Outcome::stopped || !readable) ::kill(pid, SIGKILL);
    const int status = reap(pid);
    if (outcome == Outcome::stopped) return outcome;
    // Exiting with FanotifyRenameFollower's nothingToFollow status means no scope filesystem can
    // be followed, and run() then stops for good instead of restarting.
    if (WIFEXITED(status) &&
        WEXITSTATUS(status) == static_cast<int>(FanotifyRenameFollower::Ending::nothingToFollow)) {
        return Outcome::nothingToFollow;
    }
    esLogger().error("The rename watch ended ({} {}): no ignore marks until it runs again",
                     WIFSIGNALED(status) ? "signal" : "status",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    return Outcome::ended;
}

bool FanotifyNameWatch::apply(const NameWatchReport& report) {
    switch (report.kind) {
    case NameWatchReport::Kind::filesystems: {
        std::vector<FanotifyIgnoreMarks::Filesystem> markable;
        for (const NameWatchReport::Filesystem& filesystem : report.filesystems) {
            // Only devices anchored in start() can take marks, since the anchor is what reopens a
            // marked file by handle to remove its mark.
            const auto anchor = std::find_if(anchors_.begin(), anchors_.end(),
                                             [&](const Anchor& entry) { return entry.device == filesystem.device; });
            if (anchor != anchors_.end()) markable.push_back({filesystem.device, filesystem.mountId, anchor->fd.get()});
        }
        marks_->setFilesystems(std::move(markable));
        return true;
    }
    case NameWatchReport::Kind::arrived:
        forgetArrived(report);
        return true;
    case NameWatchReport::Kind::clear:
        marks_->clear();
        return true;
    }
    // A kind outside the three is refused, which ends the watch as an unreadable report.
    return false;
}

void FanotifyNameWatch::forgetArrived(const NameWatchReport& report) {
    const auto anchor = std::find_if(anchors_.begin(), anchors_.end(),
                                     [&](const Anchor& entry) { return entry.device == report.device; });
    // A file on a device without an anchor cannot be reopened to remove its mark, so every mark
    // goes instead.
    if (anchor == anchors_.end()) return marks_->clear();
    marks_->forget(report.device, report.inode, [&] {
        // forget() calls this only under its lock and while some mark is placed; the copy gives
        // open_by_handle_at a handle it may write to without touching the report.
        std::string handle = report.handle; // open_by_handle_at takes a mutable handle
        return FileDescriptor(::open_by_handle_at(anchor->fd.get(), reinterpret_cast<file_handle*>(handle.data()),
                                                  O_PATH | O_CLOEXEC));
    });
}

bool FanotifyNameWatch::pause(std::chrono::milliseconds delay) {
    pollfd wake{wake_.get(), POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + delay;
    for (;;) {
        // What remains is recomputed on each turn, so a poll interrupted by a signal does not
        // restart the whole delay.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= 0ms) return true;
        const int ready = ::poll(&wake, 1, static_cast<int>(left.count()));
        if (ready > 0) return false;
        // A poll error other than EINTR ends the pause early as if it had elapsed, and run()
        // starts the watch again.
        if (ready < 0 && errno != EINTR) return true;
    }
}

void FanotifyNameWatch::firstAttemptOver() {
    std::lock_guard lock(mutex_);
    if (firstAttemptOver_) return;
    // Only the first call notifies; the flag then stays set for the watch's life.
    firstAttemptOver_ = true;
    firstAttempt_.notify_all();
}

} // namespace pellmark
