// A client over one fanotify group (FAN_CLASS_CONTENT, FAN_OPEN_PERM on the
// configured scope). Linux raises no permission event for unlink, rename or
// suspend, so this client only ever delivers opens.
//
// Threads: the reader reads the group and never waits on the handler. It
// answers at once the guard's own opens (so no thread of the guard can ever
// wait on its own handler) and every event during teardown; everything else
// it describes by identities alone (never opening a watched file, never
// reading /proc text for a process it knows) and submits to the client core,
// which answers it at once (muted, cached, ...) or has the reader add the
// paths and queues it for the delivery thread. The delivery thread adds the
// executable's identity facts (which may open files: its opens are the
// guard's own) and calls the handler. With an early answer, the reader
// first adds those facts from the identity cache alone (never opening a
// file) and offers the event to it; only what it declines is queued.
// A process instance is its pid and start time, read once per instance:
// ProcessInstanceCache holds each instance's /proc/PID directory open, and
// one fstatat in it per event both proves the pid is still that instance's
// and gives the executable's identity.
// Files every process may open can be left unasked: the handler answers
// with respondAllowIgnoringFile, the ticket places an ignore mark
// (FanotifyIgnoreMarks), clearCache() removes them all, and a name watch
// (FanotifyNameWatch, started with the client, in a process of its own)
// follows renames and links.
// Teardown: remove the marks, let the core allow everything it holds, let
// the reader allow everything still in the kernel's queue, then close the
// group.
#pragma once

#include <sys/fanotify.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/es/ESClientCore.hpp"
#include "platform/es/ESLogLimiter.hpp"
#include "platform/es/EndpointSecurityClient.hpp"
#include "platform/es/ExecutableIdentityCache.hpp"
#include "platform/es/FanotifyGroup.hpp"
#include "platform/es/FanotifyIgnoreMarks.hpp"
#include "platform/es/FanotifyMark.hpp"
#include "platform/es/ProcessInstanceCache.hpp"
#include "platform/system/FileDescriptor.hpp"
#include "platform/es/FanotifyNameWatch.hpp"

namespace pellmark {

class FanotifyClient final : public EndpointSecurityClient {
public:
    // Takes ownership of the group and of `wakeFd` (an eventfd that stops the reader).
    // `nameWatchProgram` runs the rename watch; without it no file is left unasked.
    FanotifyClient(std::shared_ptr<FanotifyGroup> group, int wakeFd, std::vector<FanotifyMark> scope,
                   ESMessageHandler handler, ESClientCore::Settings settings,
                   std::shared_ptr<ExecutableIdentityCache> identities, std::string nameWatchProgram = {});
    ~FanotifyClient() override;

    ESReturn subscribe(std::span<const ESKernelEventType> events) override;
    ESReturn unsubscribeAll() override;
    ESReturn muteProcess(const ESAuditToken& process) override;
    ESReturn mutePath(std::string_view path, ESMutePathType type) override;
    ESReturn clearCache() override;
    ESRespondResult respondFlagsResult(const ESMessage& message, std::uint32_t flags, bool cache) override;
    ESRespondResult respondAllowIgnoringFile(const ESMessage& message) override;
    ESRespondResult respondAuthResult(const ESMessage& message, ESAuthResult result, bool cache) override;
    ESReturn deleteClient() override;
    ESClientStatistics statistics() const override;

private:
    friend class FanotifyClientTestAccess;

    // Where an event came from, for describing it.
    struct EventSource {
        pid_t pid;
        int eventFd;
        // This process's /proc/self/fd, held by the client; -1 when it could
        // not be opened.
        int descriptorDirectory = -1;
        // The instance's, held by instances_; -1 when the process is gone.
        int processDirectory = -1;
        // The executable's identity, when the instance's lookup could see it.
        std::optional<ESFileStat> executable;
        // Whether the parent's pid came from the instance's memory, not
        // from /proc just now.
        bool parentRemembered = false;
        // Whether the event went on to the handler, with its paths read.
        bool completed = false;
    };
    enum class ReadOutcome { read, empty, failed };

    void runReader();
    ReadOutcome readOnce();
    // Reads until the group has nothing more; false when reading failed.
    bool readAvailable();
    void handleEvents(const char* buffer, std::size_t length);
    void handleEvent(const fanotify_event_metadata& event);
    // What the answer cache and the mutes need: the process instance and
    // the identities of the executable and the file.
    std::shared_ptr<ESMessage> describeOpen(EventSource& source);
    // What only the handler needs: the paths.
    void completeOpen(ESMessage& message, EventSource& source);
    bool addMarks();   // needs mutex_
    void removeMarks(); // needs mutex_
    bool liveLocked() const { return !deleted_; }

    const std::shared_ptr<FanotifyGroup> group_;
    const int wakeFd_;
    const std::vector<FanotifyMark> scope_;
    const pid_t ownPid_;
    const std::shared_ptr<ESClientCore> core_;
    const std::shared_ptr<FanotifyIgnoreMarks> ignoreMarks_;
    // For the client's life; reset by deleteClient() once all is answered.
    std::unique_ptr<FanotifyNameWatch> nameWatch_;
    ESLogLimiter logLimiter_;
    ProcessInstanceCache instances_; // the reader's alone
    // Each event's file is named by its link in here: a lookup relative to
    // it skips walking /proc and /proc/self for every event.
    const FileDescriptor ownDescriptors_;
    // Set once teardown begins: from then on the reader allows at once.
    std::atomic<bool> draining_{false};

    std::mutex mutex_;
    bool marked_ = false;  // guarded by mutex_
    bool deleted_ = false; // guarded by mutex_

    std::thread reader_;
};

} // namespace pellmark
