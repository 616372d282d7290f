/*
 * Implements the test IPC interfaces and the objects that serve them. Both interfaces are
 * function-local statics, built on the first call and shared after that. TestService::receive
 * picks its work by selector: echoing, counting records and checking their order, summarising,
 * sleeping, or connecting back to an endpoint the caller sent and calling greet: on it, then
 * replying with the answer or the error text. TestCallback answers greet: and keeps each greeting
 * under a mutex for readers on other threads. ExecutableRequirement admits a peer only if its uid
 * is allowed and its executable is the same file as the one given.
 */
#include "platform/ipc/TestService.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace pellmark::testing {

const IpcInterface& serviceInterface() {
    static const IpcInterface interface(
        "TestService",
        {
            SelectorDescription::withReply("echo:", {{ArgumentKind::data, true}}, {{ArgumentKind::data, true}}),
            SelectorDescription::oneWay("record:index:", {{ArgumentKind::data}, {ArgumentKind::int64}}),
            SelectorDescription::withReply("summaryWithReply:", {},
                                           {{ArgumentKind::int64}, {ArgumentKind::boolean}, {ArgumentKind::int64}}),
            SelectorDescription::withReply("sleepFor:", {{ArgumentKind::int64}}, {{ArgumentKind::boolean}}),
            SelectorDescription::withReply("registerEndpoint:", {{ArgumentKind::endpoint}}, {{ArgumentKind::text}}),
            SelectorDescription::withReply("forgetReply", {}, {}),
        });
    return interface;
}

const IpcInterface& callbackInterface() {
    static const IpcInterface interface(
        "TestCallback", {SelectorDescription::withReply("greet:", {{ArgumentKind::text}}, {{ArgumentKind::text}})});
    return interface;
}

void TestService::receive(IpcMessage message) {
    // Counted before dispatch, so every selector, forgetReply included, adds one delivery.
    ++delivered_;
    const auto& selector = message.selector;
    auto& arguments = message.arguments;
    if (selector == "echo:") {
        // The argument is moved into the reply as is, so absent data comes back absent.
        message.reply->send({std::move(arguments[0])});
    } else if (selector == "record:index:") {
        // The index must equal the number of records seen so far: indices 0, 1, 3 fail at the
        // third record, where count_ is 2; after that inOrder_ never turns true again.
        if (*arguments[1].asInteger() != count_) inOrder_ = false;
        ++count_;
        bytes_ += static_cast<std::int64_t>(arguments[0].asData()->size());
    } else if (selector == "summaryWithReply:") {
        message.reply->send({IpcArgument::int64(count_), IpcArgument::boolean(inOrder_), IpcArgument::int64(bytes_)});
    } else if (selector == "sleepFor:") {
        // Flushed at once so a parent reading the child's stdout sees "sleeping" before the
        // handler blocks.
        std::printf("sleeping\n");
        std::fflush(stdout);
        // Stands for a handler that is busy when its process dies or stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(*arguments[0].asInteger()));
        message.reply->send({IpcArgument::boolean(true)});
    } else if (selector == "registerEndpoint:") {
        auto connection = IpcConnection::toEndpoint(loop_, *arguments[0].asEndpoint());
        connection->setRemoteInterface(callbackInterface());
        connection->resume();
        // Kept in callbacks_ so the connection outlives this call and can still deliver the greet:
        // answer.
        callbacks_.push_back(connection);
        // Copied so both handlers hold the reply; the caller gets either the error text or
        // greet:'s answer.
        auto reply = *message.reply;
        connection->remoteProxy([reply](const IpcError& error) { reply.send({IpcArgument::text(error.what())}); })
            .call("greet:", {IpcArgument::text("hello")},
                  [reply](IpcArguments answer) { reply.send({std::move(answer[0])}); });
    }
    // forgetReply: the reply goes out of scope unanswered.
}

void TestCallback::receive(IpcMessage message) {
    const std::string text = *message.arguments[0].asText();
    {
        std::lock_guard lock(mutex_);
        // The lock is needed because greetings() may be read from a thread other than the one
        // delivering messages.
        greetings_.push_back(text);
    }
    message.reply->send({IpcArgument::text(text + " back")});
}

std::vector<std::string> TestCallback::greetings() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller never reads the vector while a greeting
    // is being added.
    return greetings_;
}

bool ExecutableRequirement::isSatisfiedBy(const PeerIdentity& peer, int) const {
    std::error_code error;
    // The error_code overload returns false instead of throwing when a path cannot be checked, so
    // a missing executable is refused.
    return uids_.contains(peer.uid) && std::filesystem::equivalent(peer.executablePath, executable_, error);
}

} // namespace pellmark::testing
