#include "platform/es/FanotifyClient.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/es/ESLog.hpp"
#include "platform/es/FanotifyTicket.hpp"
#include "platform/es/ProcessFacts.hpp"
#include "platform/system/ProcessStatus.hpp"

namespace pellmark {

namespace {

struct MarkCall {
    unsigned int flags;
    std::uint64_t mask;
};

MarkCall markCallFor(FanotifyMark::Kind kind) {
    switch (kind) {
    case FanotifyMark::Kind::directory:
        return {FAN_MARK_ONLYDIR, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD};
    case FanotifyMark::Kind::mount:
        return {FAN_MARK_MOUNT, FAN_OPEN_PERM};
    case FanotifyMark::Kind::filesystem:
        return {FAN_MARK_FILESYSTEM, FAN_OPEN_PERM};
    }
    return {0, FAN_OPEN_PERM};
}

// FAN_MARK_FLUSH would take directory marks of the scope with the ignore
// marks: with any of those, marks are removed one by one.
FanotifyIgnoreMarks::Removal removalFor(const std::vector<FanotifyMark>& scope) {
    const bool directories = std::any_of(scope.begin(), scope.end(), [](const FanotifyMark& mark) {
        return mark.kind == FanotifyMark::Kind::directory;
    });
    return directories ? FanotifyIgnoreMarks::Removal::oneByOne : FanotifyIgnoreMarks::Removal::flush;
}

// Started before the scope is marked, so that the watch's program starts
// without asking this client about its own opens.
std::unique_ptr<FanotifyNameWatch> startNameWatch(const std::vector<FanotifyMark>& scope,
                                                  const std::shared_ptr<FanotifyIgnoreMarks>& marks,
                                                  std::string program) {
    const bool ignoring =
        std::any_of(scope.begin(), scope.end(), [](const FanotifyMark& mark) { return mark.ignoreMarks; });
    return ignoring ? FanotifyNameWatch::start(scope, marks, std::move(program)) : nullptr;
}

bool changeMark(int groupFd, const FanotifyMark& mark, unsigned int action) {
    const MarkCall call = markCallFor(mark.kind);
    return ::fanotify_mark(groupFd, action | call.flags, call.mask, AT_FDCWD, mark.path.c_str()) == 0;
}

} // namespace

FanotifyClient::FanotifyClient(std::shared_ptr<FanotifyGroup> group, int wakeFd, std::vector<FanotifyMark> scope,
                               ESMessageHandler handler, ESClientCore::Settings settings,
                               std::shared_ptr<ExecutableIdentityCache> identities,
                               std::string nameWatchProgram)
    : group_(std::move(group)),
      wakeFd_(wakeFd),
      scope_(std::move(scope)),
      ownPid_(::getpid()),
      core_([&] {
          // Identity facts may open the executable: only ever on the delivery thread.
          if (settings.answerEarly) {
              // On the reader: what the identity cache knows already, or nothing.
              settings.prepareEarly = [identities](ESMessage& message) {
                  return identities->fillRemembered(message.process);
              };
          }
          settings.prepare = [identities = std::move(identities)](ESMessage& message) {
              identities->fill(message.process);
          };
          return ESClientCore::start(std::move(handler), settings);
      }()),
      ignoreMarks_(std::make_shared<FanotifyIgnoreMarks>(group_, removalFor(scope_))),
      nameWatch_(startNameWatch(scope_, ignoreMarks_, std::move(nameWatchProgram))),
      logLimiter_(settings.clock),
      instances_(ProcessInstanceCache::capacityForDescriptorLimit()),
      ownDescriptors_(FileDescriptor::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC)),
      reader_([this] { runReader(); }) {}

FanotifyClient::~FanotifyClient() {
    deleteClient();
}

void FanotifyClient::runReader() {
    pollfd watched[2] = {{group_->fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            esLogger().fault("Polling the fanotify group failed: {}", std::strerror(errno));
            return;
        }
        if (watched[1].revents != 0) {
            // Teardown: allow whatever is still queued in the kernel.
            readAvailable();
            return;
        }
        // One read per wake-up: poll reports at once what is left, and a
        // read that only finds the queue empty would cost each open a call.
        if (watched[0].revents != 0 && readOnce() == ReadOutcome::failed) {
            return;
        }
    }
}

FanotifyClient::ReadOutcome FanotifyClient::readOnce() {
    alignas(fanotify_event_metadata) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(group_->fd(), buffer, sizeof buffer);
        if (length > 0) {
            handleEvents(buffer, static_cast<std::size_t>(length));
            return ReadOutcome::read;
        }
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0 && errno == EAGAIN) {
            return ReadOutcome::empty;
        }
        if (length < 0 && (errno == EMFILE || errno == ENFILE)) {
            // The kernel could not hand the event over and refused that
            // open itself. The reader goes on: answers given free
            // descriptors, and every later open must still be answered.
            core_->countDescriptorShortage();
            if (logLimiter_.shouldLog("descriptors")) {
                esLogger().error("Out of file descriptors: the kernel refused opens it could not pass on ({} so far)",
                                 core_->statistics().descriptorShortages);
            }
            return ReadOutcome::empty;
        }
        esLogger().fault("Reading the fanotify group failed: {}", length < 0 ? std::strerror(errno) : "end of file");
        return ReadOutcome::failed;
    }
}

bool FanotifyClient::readAvailable() {
    for (;;) {
        switch (readOnce()) {
        case ReadOutcome::read: continue;
        case ReadOutcome::empty: return true;
        case ReadOutcome::failed: return false;
        }
    }
}

void FanotifyClient::handleEvents(const char* buffer, std::size_t length) {
    std::size_t offset = 0;
    while (length - offset >= sizeof(fanotify_event_metadata)) {
        fanotify_event_metadata event;
        std::memcpy(&event, buffer + offset, sizeof event);
        if (event.event_len < sizeof event || event.event_len > length - offset) {
            esLogger().fault("Malformed fanotify event record of {} bytes", event.event_len);
            return;
        }
        handleEvent(event);
        offset += event.event_len;
    }
}

void FanotifyClient::handleEvent(const fanotify_event_metadata& event) {
    if (event.vers != FANOTIFY_METADATA_VERSION) {
        // Another record layout: answer what can be answered, read nothing else from it.
        if (event.fd >= 0) {
            group_->respond(event.fd, true);
            ::close(event.fd);
        }
        if (logLimiter_.shouldLog("metadata-version")) {
            esLogger().fault("Fanotify event of metadata version {} (expected {}) allowed unread", event.vers,
                             FANOTIFY_METADATA_VERSION);
        }
        return;
    }
    if ((event.mask & FAN_Q_OVERFLOW) != 0) {
        // The kernel let the events it could not queue through unanswered.
        core_->countKernelOverflow();
        if (logLimiter_.shouldLog("overflow")) {
            esLogger().error("Kernel event queue overflowed: opens went through unseen ({} overflows so far)",
                             core_->statistics().kernelOverflows);
        }
        return;
    }
    if (event.fd < 0) {
        return;
    }
    if ((event.mask & FAN_OPEN_PERM) == 0) {
        ::close(event.fd); // nothing else is marked; nothing to answer
        return;
    }
    if (event.pid == ownPid_ || draining_.load(std::memory_order_acquire)) {
        // Answered here and now: the thread that opened may be the one the
        // handler runs on. Counted first, so the count is never behind
        // what the opener can see.
        if (event.pid == ownPid_) {
            core_->countOwnProcess();
        }
        if (!group_->respond(event.fd, true)) {
            core_->countAnswerFailure();
        }
        ::close(event.fd);
        return;
    }
    EventSource source{event.pid, event.fd, ownDescriptors_.get()};
    // Read before the path is learnt: a rename or policy change after this
    // point refuses the event's mark.
    const std::uint64_t markGeneration = ignoreMarks_->generation();
    core_->submit(describeOpen(source),
                  std::make_unique<FanotifyTicket>(group_, event.fd, core_, ignoreMarks_, markGeneration), {},
                  [this, &source](ESMessage& message) { completeOpen(message, source); });
    // The parent changes only when it ends, and what it is matters to the
    // activity record alone: read after the answer, for the instance's next
    // event.
    if (source.completed && source.parentRemembered) {
        instances_.refreshParent(source.pid);
    }
}

std::shared_ptr<ESMessage> FanotifyClient::describeOpen(EventSource& source) {
    auto message = std::make_shared<ESMessage>();
    message->actionType = ESActionType::auth;
    message->eventType = ESKernelEventType::authOpen;

    ESProcess& process = message->process;
    process.auditToken.pid = source.pid;
    if (const auto instance = instances_.lookUp(source.pid)) {
        process.auditToken = instance->token;
        process.ppid = instance->ppid;
        source.parentRemembered = !instance->parentJustRead;
        // Part of the answer cache's key: a process keeps its pid and start
        // time across execve.
        if (instance->executable) {
            process.executable.stat = *instance->executable;
        }
        source.executable = instance->executable;
        source.processDirectory = instance->directory;
    }

    struct stat status;
    ESEventOpen open;
    if (::fstat(source.eventFd, &status) == 0) {
        open.file.stat = esFileStatOf(status);
    }
    // fanotify does not tell which access the opener asked for.
    open.fflag = 0;
    message->event = std::move(open);
    return message;
}

void FanotifyClient::completeOpen(ESMessage& message, EventSource& source) {
    auto& open = std::get<ESEventOpen>(message.event);
    const std::string descriptor = std::to_string(source.eventFd);
    open.file.path = source.descriptorDirectory >= 0 ? readLinkTextAt(source.descriptorDirectory, descriptor.c_str())
                                                     : readLinkText("/proc/self/fd/" + descriptor);
    // Without the instance's directory the process is gone: whatever now
    // holds its pid is another.
    if (source.processDirectory < 0) {
        return;
    }
    message.process.executable.path = instances_.executablePath(source.pid, source.executable);
    source.completed = true;
}

ESReturn FanotifyClient::subscribe(std::span<const ESKernelEventType> events) {
    std::lock_guard lock(mutex_);
    if (!liveLocked() || events.empty()) {
        return ESReturn::error;
    }
    const bool opens = std::find(events.begin(), events.end(), ESKernelEventType::authOpen) != events.end();
    if (opens && !marked_) {
        if (!addMarks()) {
            return ESReturn::error;
        }
        marked_ = true;
    }
    if (static_cast<std::size_t>(std::count(events.begin(), events.end(), ESKernelEventType::authOpen)) != events.size() &&
        logLimiter_.shouldLog("unsupported-events")) {
        esLogger().info("Linux raises no permission events for unlink, rename or suspend: only opens will arrive");
    }
    core_->subscribe(events);
    esLogger().info("Subscribed to {} event type(s) on {} mark(s)", events.size(), scope_.size());
    return ESReturn::success;
}

bool FanotifyClient::addMarks() {
    for (std::size_t i = 0; i < scope_.size(); ++i) {
        if (!changeMark(group_->fd(), scope_[i], FAN_MARK_ADD)) {
            esLogger().error("Cannot mark {} for fanotify: {}", scope_[i].path, std::strerror(errno));
            for (std::size_t added = 0; added < i; ++added) {
                changeMark(group_->fd(), scope_[added], FAN_MARK_REMOVE);
            }
            return false;
        }
    }
    return true;
}

void FanotifyClient::removeMarks() {
    for (const auto& mark : scope_) {
        if (!changeMark(group_->fd(), mark, FAN_MARK_REMOVE)) {
            esLogger().error("Cannot remove the fanotify mark on {}: {}", mark.path, std::strerror(errno));
        }
    }
}

ESReturn FanotifyClient::unsubscribeAll() {
    std::lock_guard lock(mutex_);
    if (!liveLocked()) {
        return ESReturn::error;
    }
    core_->unsubscribeAll();
    if (marked_) {
        removeMarks();
        marked_ = false;
    }
    return ESReturn::success;
}

ESReturn FanotifyClient::muteProcess(const ESAuditToken& process) {
    std::lock_guard lock(mutex_);
    if (!liveLocked()) {
        return ESReturn::error;
    }
    core_->muteProcess(process);
    return ESReturn::success;
}

ESReturn FanotifyClient::mutePath(std::string_view path, ESMutePathType) {
    std::lock_guard lock(mutex_);
    if (!liveLocked()) {
        return ESReturn::error;
    }
    core_->mutePath(path);
    return ESReturn::success;
}

ESReturn FanotifyClient::clearCache() {
    std::lock_guard lock(mutex_);
    if (!liveLocked()) {
        return ESReturn::error;
    }
    core_->clearCache();
    // The kernel's own memory of answers: the files it no longer asks about.
    ignoreMarks_->clear();
    return ESReturn::success;
}

ESRespondResult FanotifyClient::respondFlagsResult(const ESMessage& message, std::uint32_t flags, bool cache) {
    return core_->respond(message, ESAnswer::withFlags(flags, cache));
}

ESRespondResult FanotifyClient::respondAllowIgnoringFile(const ESMessage& message) {
    return core_->respond(message, ESAnswer::allowIgnoringFile());
}

ESRespondResult FanotifyClient::respondAuthResult(const ESMessage& message, ESAuthResult result, bool cache) {
    return core_->respond(message, ESAnswer::withAuthResult(result, cache));
}

ESReturn FanotifyClient::deleteClient() {
    {
        std::lock_guard lock(mutex_);
        if (deleted_) {
            return ESReturn::error;
        }
        deleted_ = true;
        if (marked_) {
            removeMarks();
            marked_ = false;
        }
    }
    draining_.store(true, std::memory_order_release);
    const std::size_t allowed = core_->shutdown();
    const std::uint64_t wake = 1;
    if (::write(wakeFd_, &wake, sizeof wake) != sizeof wake) {
        esLogger().fault("Cannot wake the fanotify reader: {}", std::strerror(errno));
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    // Everything is answered: only now may the group go.
    group_->close();
    // The watch's process ends once its socket closes. Closing its group
    // waits for every open that waits on an answer while passing one of its
    // marks: with this client's group closed, none waits on this process.
    nameWatch_.reset();
    ::close(wakeFd_);
    esLogger().info("Fanotify client deleted; allowed {} pending event(s)", allowed);
    return ESReturn::success;
}

ESClientStatistics FanotifyClient::statistics() const {
    return core_->statistics();
}

} // namespace pellmark
