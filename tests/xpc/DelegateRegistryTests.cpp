// Both delegate registries hold their delegates weakly: a released delegate
// is never called and its entry is pruned by the next broadcast.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log/LogCapture.hpp"
#include "xpc/app/ActivityStreamDelegateRegistry.hpp"
#include "xpc/app/AlertStreamDelegateRegistry.hpp"

namespace pellmark {
namespace {

// Who was called, shared by the delegates so that it outlives them.
using CallLog = std::shared_ptr<std::vector<std::string>>;

// Test delegate that appends its name to the shared log on each activity batch; its other
// callbacks do nothing.
class NamedActivityDelegate final : public ActivityStreamDelegate {
public:
    NamedActivityDelegate(std::string name, CallLog log) : name_(std::move(name)), log_(std::move(log)) {}
    void didReceiveActivityBatch(const std::vector<ActivityEvent>&) override { log_->push_back(name_); }
    void didReceivePatternBatch(const std::vector<AccessPattern>&) override {}
    void streamPaused(const std::string&) override {}
    void streamResumed() override {}

private:
    std::string name_;
    CallLog log_;
};

// Alert counterpart of the activity delegate, logging its name on each alert batch.
class NamedAlertDelegate final : public AlertStreamDelegate {
public:
    NamedAlertDelegate(std::string name, CallLog log) : name_(std::move(name)), log_(std::move(log)) {}
    void didReceiveAlertBatch(const std::vector<AlertDeliveryEvent>&) override { log_->push_back(name_); }

private:
    std::string name_;
    CallLog log_;
};

// Traits binding a registry to its delegate type, its log category and the exact log lines
// expected. This lets one typed test run against both registries.
struct ActivityRegistry {
    using Registry = ActivityStreamDelegateRegistry;
    using Delegate = NamedActivityDelegate;
    static constexpr const char* category = "delegate-registry";
    // "1 delegates" shows that the released entry is no longer counted at broadcast. "total: 2"
    // after the newcomer shows it was removed, not just skipped.
    static constexpr const char* broadcastText = "Broadcast 0 events to 1 delegates";
    static constexpr const char* addedText = "Added delegate (total: 2)";
    // Broadcasts an empty batch; each live delegate is still called, and that call is what records
    // its name.
    static void broadcast(Registry& registry) { registry.broadcast(std::vector<ActivityEvent>{}); }
};

struct AlertRegistry {
    using Registry = AlertStreamDelegateRegistry;
    using Delegate = NamedAlertDelegate;
    static constexpr const char* category = "alert-delegate-registry";
    static constexpr const char* broadcastText = "Broadcast 0 alerts to 1 delegates";
    static constexpr const char* addedText = "Added alert delegate (total: 2)";
    static void broadcast(Registry& registry) { registry.broadcast(std::vector<AlertDeliveryEvent>{}); }
};

template <class Kind>
class DelegateRegistryTest : public ::testing::Test {};

using RegistryKinds = ::testing::Types<ActivityRegistry, AlertRegistry>;
TYPED_TEST_SUITE(DelegateRegistryTest, RegistryKinds);

TYPED_TEST(DelegateRegistryTest, ReleasedDelegateIsDroppedAtTheNextBroadcast) {
    using Delegate = typename TypeParam::Delegate;
    log::LogCapture capture;
    typename TypeParam::Registry registry;
    const auto calls = std::make_shared<std::vector<std::string>>();
    const auto kept = std::make_shared<Delegate>("kept", calls);
    // Non-const so it can be reset below; the registry's weak hold must not keep this delegate
    // alive.
    auto released = std::make_shared<Delegate>("released", calls);
    ASSERT_TRUE(registry.add(kept));
    ASSERT_TRUE(registry.add(released));
    released.reset();
    // Drops the log lines from the two adds, so only the broadcast and the later add are compared.
    capture.clear();

    TypeParam::broadcast(registry);
    // Only the kept delegate was called; the released one was not.
    EXPECT_EQ(*calls, std::vector<std::string>{"kept"});
    // The broadcast pruned the released entry: a newcomer makes two, not three.
    ASSERT_TRUE(registry.add(std::make_shared<Delegate>("newcomer", calls)));
    EXPECT_EQ(capture.messages(TypeParam::category),
              (std::vector<std::string>{TypeParam::broadcastText, TypeParam::addedText}));
}

} // namespace
} // namespace pellmark
