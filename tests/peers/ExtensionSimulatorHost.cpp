// The extension program on the kernel simulator: the same ExtensionProcess
// as TolvaneExtension (health listener, daemon link, batcher, notifications,
// SIGTERM), with the events coming from lines on stdin instead of fanotify.
//
// Commands, one a line, words separated by blanks:
//   open ID PROCESS TARGET [SIGNER]
//   unlink ID PROCESS TARGET [SIGNER]
//   rename ID PROCESS SOURCE DESTINATION [SIGNER]       onto an existing file
//   rename-new ID PROCESS SOURCE DIRECTORY NAME [SIGNER]
//   suspend ID PROCESS TARGET_PID TARGET_VERSION TARGET_PATH
//   resume ID PROCESS TARGET_PID TARGET_VERSION TARGET_PATH
//   classify PATH CLASS   the code-signature check finds CLASS (appStore, ...)
//                         for the program at PATH
//   stall PATH            the check of PATH waits until the message being
//                         decided has been answered by someone else
// SIGNER: unsigned (default), adhoc, apple, developer=TEAM, es-client.
//
// Lines printed on stdout:
//   answer ID allow|deny|flags=0x... cache=0|1 form=flags|auth by=SOURCE
//       once per event, in the order delivered; what is still unprinted
//       when the process ends in order is printed just before it exits
//   unanswered ID          at exit, for an event nobody answered
//   delivered ID           the event is with the kernel client
//   stalled PATH           the check of PATH is waiting
//   no-client ID | bad-command LINE
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/coding/Codable.hpp"
#include "extension/program/ExtensionProcess.hpp"
#include "extension/MessageFacts.hpp"
#include "platform/es/ESMessageBuilders.hpp"
#include "platform/es/FakeEndpointSecurity.hpp"
#include "platform/log/Logger.hpp"

using namespace pellmark;

namespace {

std::mutex outputLock;

void say(const std::string& line) {
    std::lock_guard lock(outputLock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

const char* sourceName(ESAnswerSource source) {
    switch (source) {
    case ESAnswerSource::handler: return "handler";
    case ESAnswerSource::answerCache: return "answerCache";
    case ESAnswerSource::mutedProcess: return "mutedProcess";
    case ESAnswerSource::mutedPath: return "mutedPath";
    case ESAnswerSource::notSubscribed: return "notSubscribed";
    case ESAnswerSource::queueFull: return "queueFull";
    case ESAnswerSource::releasedUnanswered: return "releasedUnanswered";
    case ESAnswerSource::deadline: return "deadline";
    case ESAnswerSource::teardown: return "teardown";
    case ESAnswerSource::abandoned: return "abandoned";
    }
    return "?";
}

std::string describe(const std::string& id, const SimulatedAnswer& given) {
    const ESAnswer& answer = given.answer;
    std::string verdict;
    if (answer.form == ESAnswer::Form::flags) {
        char hex[16];
        std::snprintf(hex, sizeof(hex), "0x%x", answer.flags);
        verdict = answer.flags == esAllowAllFlags ? "allow" : answer.flags == 0 ? "deny" : std::string("flags=") + hex;
    } else {
        verdict = answer.result == ESAuthResult::allow ? "allow" : "deny";
    }
    return "answer " + id + " " + verdict + " cache=" + (answer.cache ? "1" : "0") +
           " form=" + (answer.form == ESAnswer::Form::flags ? "flags" : "auth") + " by=" + sourceName(given.source);
}

ESProcess processWith(const std::string& path, const std::string& signer) {
    ESProcess process = makeProcess(4242, path);
    if (signer == "adhoc") {
        process.codesigningFlags = csValid | csAdhoc;
    } else if (signer == "apple") {
        process.codesigningFlags = csValid;
        process.isPlatformBinary = true;
        process.signingId = "com.apple.tool";
    } else if (signer.rfind("developer=", 0) == 0) {
        process.codesigningFlags = csValid;
        process.teamId = signer.substr(10);
        process.signingId = "com.example.tool";
    } else if (signer == "es-client") {
        process.isEsClient = true;
    }
    return process;
}

class Host {
public:
    explicit Host(FakeEndpointSecurity& kernel) : kernel_(kernel) {}

    // What the scripted code-signature check answers.
    RefinedSignerTypeCache::Classifier classifier() {
        return [this](const std::string& path) -> std::optional<SignerType> {
            bool stall = false;
            std::optional<SignerType> scripted;
            {
                std::lock_guard lock(mutex_);
                stall = stalling_.contains(path);
                if (auto found = classes_.find(path); found != classes_.end()) scripted = found->second;
            }
            if (stall) waitUntilAnsweredElsewhere(path);
            return scripted;
        };
    }

    // Reads the descriptor itself: a thread blocked inside stdio would hold
    // the lock of stdin, which the exit's flush of every stream waits for.
    void readCommands() {
        std::string buffered;
        char chunk[512];
        for (;;) {
            const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof(chunk));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return;
            buffered.append(chunk, static_cast<std::size_t>(count));
            for (auto end = buffered.find('\n'); end != std::string::npos; end = buffered.find('\n')) {
                const std::string line = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                if (!line.empty()) run(line);
            }
        }
    }

    // Prints every event not printed yet; the process ends right after.
    void reportUnprinted() {
        std::lock_guard lock(mutex_);
        for (auto& entry : deliveries_) {
            if (entry.printed) continue;
            entry.printed = true;
            const auto answer = entry.delivery->answer();
            say(answer ? describe(entry.id, *answer) : "unanswered " + entry.id);
        }
    }

    void runReporter() {
        for (std::size_t next = 0;; ++next) {
            std::shared_ptr<SimulatedDelivery> delivery;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return deliveries_.size() > next; });
                delivery = deliveries_[next].delivery;
            }
            delivery->waitUntilAnswered();
            std::lock_guard lock(mutex_);
            auto& entry = deliveries_[next];
            if (entry.printed) continue;
            entry.printed = true;
            const auto answer = delivery->answer();
            say(answer ? describe(entry.id, *answer) : "unanswered " + entry.id);
        }
    }

private:
    struct Entry {
        std::string id;
        std::string processPath;
        std::shared_ptr<SimulatedDelivery> delivery;
        bool printed = false;
    };

    void run(const std::string& line) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) return;
        const std::string& command = w[0];
        const auto signerAt = [&](std::size_t index) { return w.size() > index ? w[index] : std::string("unsigned"); };

        if (command == "classify" && w.size() == 3) {
            const auto signer = enumFromRaw<SignerType>(w[2]);
            if (!signer) return say("bad-command " + line);
            std::lock_guard lock(mutex_);
            classes_[w[1]] = *signer;
            return;
        }
        if (command == "stall" && w.size() == 2) {
            std::lock_guard lock(mutex_);
            stalling_.insert(w[1]);
            return;
        }

        std::optional<ESMessage> message;
        if ((command == "open" || command == "unlink") && w.size() >= 4) {
            const ESProcess process = processWith(w[2], signerAt(4));
            message = command == "open" ? makeOpenMessage(process, w[3]) : makeUnlinkMessage(process, w[3]);
        } else if (command == "rename" && w.size() >= 5) {
            message = makeRenameMessage(processWith(w[2], signerAt(5)), w[3], w[4]);
        } else if (command == "rename-new" && w.size() >= 6) {
            message = makeRenameToNewPathMessage(processWith(w[2], signerAt(6)), w[3], w[4], w[5]);
        } else if ((command == "suspend" || command == "resume") && w.size() == 6) {
            ESProcess target = makeProcess(static_cast<pid_t>(std::stol(w[3])), w[5]);
            target.auditToken.pidVersion = std::stoull(w[4]);
            message = makeSuspendResumeMessage(processWith(w[2], "unsigned"), target,
                                               command == "suspend" ? ESProcSuspendResumeType::suspend
                                                                    : ESProcSuspendResumeType::resume);
        }
        if (!message || w.size() < 2) return say("bad-command " + line);

        const auto client = kernel_.latestClient();
        if (!client) return say("no-client " + w[1]);
        // Registered before the delivery, under the lock a stalled check
        // waits on, so the check always finds its event.
        {
            std::lock_guard lock(mutex_);
            deliveries_.push_back({w[1], w[2], client->deliver(std::move(*message))});
            changed_.notify_all();
        }
        say("delivered " + w[1]);
    }

    void waitUntilAnsweredElsewhere(const std::string& path) {
        say("stalled " + path);
        std::shared_ptr<SimulatedDelivery> delivery;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                for (auto it = deliveries_.rbegin(); it != deliveries_.rend(); ++it) {
                    if (it->processPath == path) {
                        delivery = it->delivery;
                        return true;
                    }
                }
                return false;
            });
        }
        delivery->waitUntilAnswered();
    }

    FakeEndpointSecurity& kernel_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> deliveries_;                    // guarded by mutex_
    std::map<std::string, SignerType> classes_;       // guarded by mutex_
    std::set<std::string> stalling_;                  // guarded by mutex_
};

} // namespace

int main() {
    log::logger("extension").info("PellmarkExtension process starting (kernel simulator)");
    ExtensionProcess process;
    FakeEndpointSecurity kernel;
    auto host = std::make_shared<Host>(kernel);
    process.setSignerClassifier(host->classifier());
    process.setBeforeExit([host] { host->reportUnprinted(); });
    // Both run until the process ends.
    std::thread([host] { host->readCommands(); }).detach();
    std::thread([host] { host->runReporter(); }).detach();
    process.run(kernel);
}
