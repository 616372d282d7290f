// The extension's kernel client over the simulator: creation and its
// refusals, muting of the extension itself and of the critical system
// programs, subscription, and the release that unsubscribes and deletes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/ImmutableAllowlist.hpp"
#include "extension/ESClientError.hpp"
#include "extension/EndpointSecurityStarter.hpp"
#include "extension/RealESClient.hpp"
#include "platform/es/ESMessageBuilders.hpp"
#include "platform/es/FakeEndpointSecurity.hpp"
#include "xpc/CurrentProcessIdentity.hpp"

namespace pellmark {
namespace {

// Copies ImmutableAllowlist::criticalSystemPaths into a vector so it can be compared directly with
// the fake's mutedPaths() and counted in call journals. The tests expect the client to mute the
// paths in this same order, and the step-failure test indexes paths[2], so the list needs at least
// three entries.
std::vector<std::string> criticalPaths() {
    return {ImmutableAllowlist::criticalSystemPaths.begin(), ImmutableAllowlist::criticalSystemPaths.end()};
}

class RealESClientTest : public ::testing::Test {
protected:
    // Builds the client against the simulator with a handler that only counts messages, then takes
    // the simulator's newest client so the test can script failures on it and inspect its call
    // journal. When creation throws, kernelClient_ is not reassigned and keeps its earlier value.
    std::shared_ptr<RealESClient> create() {
        auto client = RealESClient::create(kernel_, [this](const ESMessage&) { ++handled_; });
        kernelClient_ = kernel_.latestClient();
        return client;
    }

    // The error `call` throws; fails the test when it throws none.
    template <class Call>
    static std::optional<ESClientError> errorOf(Call&& call) {
        // Only ESClientError is caught here; any other exception escapes and fails the test by
        // itself.
        try {
            call();
        } catch (const ESClientError& error) {
            return error;
        }
        ADD_FAILURE() << "no ESClientError";
        return std::nullopt;
    }

    FakeEndpointSecurity kernel_;
    std::shared_ptr<FakeEndpointSecurityClient> kernelClient_;
    // Atomic because the simulator may run the handler off the test thread, and the test reads the
    // count after waiting on a delivery.
    std::atomic<int> handled_{0};
};

TEST_F(RealESClientTest, StartsMutedAndSubscribedAndIsDeletedWhenReleased) {
    auto client = create();
    ASSERT_TRUE(client->isLive());
    ASSERT_EQ(client->clientPointer(), kernelClient_);

    // These four calls are made in this order because the expected journal below lists
    // muteProcess, the path mutes, subscribe and clearCache in exactly that sequence.
    client->muteOwnProcess();
    client->muteSystemCriticalPaths();
    client->subscribe(EndpointSecurityStarter::subscribedEvents);
    client->clearCache();

    // Exactly one process is muted: the test process itself, matched by both pid and pid version.
    const auto muted = kernelClient_->mutedProcesses();
    ASSERT_EQ(muted.size(), 1u);
    EXPECT_EQ(muted[0].pid, ::getpid());
    EXPECT_EQ(static_cast<std::uint32_t>(muted[0].pidVersion), CurrentProcessIdentity::pidAndVersion().pidVersion);
    EXPECT_EQ(kernelClient_->mutedPaths(), criticalPaths());
    // The subscription must be exactly these four events, in this order.
    EXPECT_EQ(kernelClient_->subscribedEvents(),
              (std::vector<ESKernelEventType>{ESKernelEventType::authOpen, ESKernelEventType::authUnlink,
                                              ESKernelEventType::authRename,
                                              ESKernelEventType::authProcSuspendResume}));

    // Delivered while live: reaches the handler.
    kernelClient_->deliver(makeOpenMessage(makeProcess(), "/a"))->waitUntilSettled();
    EXPECT_EQ(handled_.load(), 1);

    // Dropping the last reference is what unsubscribes and deletes the kernel client; no explicit
    // teardown call is made.
    client.reset();
    // With N critical paths the journal holds 1 + N + 4 entries, for example 9 when N is 4.
    std::vector<FakeESCall> expected{FakeESCall::muteProcess};
    expected.insert(expected.end(), criticalPaths().size(), FakeESCall::mutePath);
    expected.insert(expected.end(), {FakeESCall::subscribe, FakeESCall::clearCache, FakeESCall::unsubscribeAll,
                                     FakeESCall::deleteClient});
    EXPECT_EQ(kernelClient_->calls(), expected);
    EXPECT_TRUE(kernelClient_->isDeleted());

    // A message still arriving after the release is not passed on; the layer
    // allows it.
    const auto late = kernelClient_->deliver(makeOpenMessage(makeProcess(), "/b"));
    // The late message is still settled, but by the layer rather than the handler: it gets one
    // answer that permits reading, and the count stays at 1.
    ASSERT_TRUE(late->waitUntilSettled());
    EXPECT_FALSE(late->reachedHandler());
    EXPECT_EQ(handled_.load(), 1);
    ASSERT_EQ(late->answers().size(), 1u);
    EXPECT_TRUE(late->answers()[0].answer.permits(esOpenRead));
}

TEST_F(RealESClientTest, RefusedCreationThrowsTheResult) {
    // Every refusal is tried, including success, which the simulator is scripted to return without
    // a client.
    const ESNewClientResult results[] = {ESNewClientResult::errInvalidArgument, ESNewClientResult::errInternal,
                                         ESNewClientResult::errNotEntitled,     ESNewClientResult::errNotPermitted,
                                         ESNewClientResult::errNotPrivileged,   ESNewClientResult::errTooManyClients,
                                         // A success that came without a client is a failure as well.
                                         ESNewClientResult::success};
    for (const auto result : results) {
        // The numeric value is what the error must carry as code(), and it is also what selects
        // the text from describeNewClientResult.
        const auto value = static_cast<std::uint32_t>(result);
        SCOPED_TRACE(value);
        kernel_.scriptClientCreation(result);
        const auto error = errorOf([&] { create(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ESClientError::Kind::clientCreationFailed);
        EXPECT_EQ(error->code(), static_cast<std::int64_t>(value));
        EXPECT_EQ(error->what(), "ES client creation failed: " + describeNewClientResult(value));
    }
    // No creation succeeded, so the handler never ran.
    EXPECT_EQ(handled_.load(), 0);
}

TEST_F(RealESClientTest, EachFailingStepThrowsItsError) {
    using Kind = ESClientError::Kind;
    const std::vector<std::string> paths = criticalPaths();
    const std::string thirdPathFailure = "Failed to mute path '" + paths[2] + "': 1";
    // Each case scripts a failure on the kernel client, runs one step, and states the error kind,
    // the exact message and the paths left muted.
    const struct {
        const char* name;
        std::function<void(FakeEndpointSecurityClient&)> script;
        std::function<void(RealESClient&)> step;
        Kind kind;
        const char* text;
        std::vector<std::string> mutedPaths;
    } cases[] = {
        {"mute own process", [](auto& kernel) { kernel.failMuteProcess(); },
         [](RealESClient& client) { client.muteOwnProcess(); }, Kind::muteProcessFailed, "Failed to mute process: 1",
         {}},
        // The third path fails: the two before it stay muted, none after it
        // is tried.
        {"mute third critical path", [&](auto& kernel) { kernel.failMutePath(paths[2]); },
         [](RealESClient& client) { client.muteSystemCriticalPaths(); }, Kind::mutePathFailed,
         thirdPathFailure.c_str(), {paths[0], paths[1]}},
        {"subscribe", [](auto& kernel) { kernel.failSubscribe(); },
         [](RealESClient& client) { client.subscribe(EndpointSecurityStarter::subscribedEvents); }, Kind::subscribeFailed,
         "Failed to subscribe to events: 1", {}},
        {"subscribe to nothing", [](auto&) {}, [](RealESClient& client) { client.subscribe({}); },
         Kind::noEventsToSubscribe, "No events provided to subscribe", {}},
    };
    // Each case creates a new client, so the muted paths and the call journal start empty every
    // time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = create();
        c.script(*kernelClient_);
        const auto error = errorOf([&] { c.step(*client); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->what(), std::string(c.text));
        EXPECT_EQ(kernelClient_->mutedPaths(), c.mutedPaths);
        // No case gets as far as a successful subscription, so nothing may be subscribed.
        EXPECT_TRUE(kernelClient_->subscribedEvents().empty());
        const auto calls = kernelClient_->calls();
        // Each muted path makes one call, plus the failing attempt in the path case. For the third
        // path that is 2 + 1 = 3 calls; every other case expects 0.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), FakeESCall::mutePath),
                  static_cast<long>(c.mutedPaths.size()) + (c.kind == Kind::mutePathFailed ? 1 : 0));
    }
}

} // namespace
} // namespace pellmark
