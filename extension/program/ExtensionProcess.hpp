// The extension as a process, and the composition root of its platform: the
// threads and queues, the signature layer, the notification service, the
// daemon peer check and the signer classification are built here as the
// concrete objects and handed to the extension's own composition root
// (assembleExtension) as interfaces. The program entry builds the kernel
// backend (it needs the signature layer for the identity facts) and hands
// it to run().
//
// Threads: the main thread runs the main queue (start-up, shutdown, retries
// of the kernel client); two I/O threads run the daemon connections, the
// notification and signal watches, the registration queue and the activity
// batcher; the kernel client has its own delivery thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

#include "platform/dispatch/EventLoop.hpp"
#include "extension/ExtensionAssembly.hpp"
#include "platform/notify/RealNotificationCenter.hpp"
#include "platform/security/CodeSigning.hpp"

namespace pellmark {

class ExtensionProcess {
public:
    ExtensionProcess();
    ~ExtensionProcess();
    ExtensionProcess(const ExtensionProcess&) = delete;
    ExtensionProcess& operator=(const ExtensionProcess&) = delete;

    const std::shared_ptr<CodeSigning>& codeSigning() const { return codeSigning_; }
    RealNotificationCenter& notifications() { return *notifications_; }

    // Runs just before the process ends through an orderly exit.
    void setBeforeExit(std::function<void()> hook) { beforeExit_ = std::move(hook); }
    // Replaces the code-signature check behind the refined signer classes
    // (a test host classifies its made-up programs itself). Before run().
    void setSignerClassifier(RefinedSignerTypeCache::Classifier classifier) {
        signerClassifier_ = std::move(classifier);
    }

    // Starts the extension on `backend` and runs the main queue until the
    // process exits; it does not return.
    [[noreturn]] void run(EndpointSecurity& backend);

private:
    [[noreturn]] void exitProcess(int code);

    EventLoop mainLoop_;
    EventLoop ioLoop_;
    const std::unique_ptr<Executor> mainQueue_ = mainLoop_.makeQueue();
    const std::unique_ptr<Executor> globalQueue_ = ioLoop_.makeQueue();
    const std::unique_ptr<Executor> batcherQueue_ = ioLoop_.makeQueue();
    const std::unique_ptr<Executor> notificationQueue_ = ioLoop_.makeQueue();
    std::shared_ptr<CodeSigning> codeSigning_;
    std::unique_ptr<RealNotificationCenter> notifications_;
    std::function<void()> beforeExit_;
    RefinedSignerTypeCache::Classifier signerClassifier_;
    std::optional<ExtensionAssembly> extension_;
};

// Who may post the notifications the extension obeys: "shutdown" stops all
// protection, so only the extension's own user (root in production) may
// post it; a retry of the kernel client may also come from the
// application's group when there is one.
void prepareExtensionNotifications(RealNotificationCenter& notifications, std::optional<gid_t> applicationGroup);

// The group of the desktop application's users ("tolvane"), if it exists.
std::optional<gid_t> applicationGroupId();

} // namespace pellmark
