// The gate of the health-endpoint registration: one request in flight, none
// once registered, stale replies recognised by their generation; and the
// waits between failed attempts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "extension/ExtensionLifecycle.hpp"
#include "extension/ExtensionRegistrationGate.hpp"

namespace pellmark {
namespace {

using Kind = ExtensionRegistrationGate::Attempt::Kind;

std::string describe(const ExtensionRegistrationGate::Attempt& attempt) {
    switch (attempt.kind) {
    case Kind::begin: return "begin " + std::to_string(attempt.generation);
    case Kind::alreadyInFlight: return "in flight";
    case Kind::alreadyRegistered: return "registered";
    }
    return "?";
}

TEST(ExtensionRegistrationGateTest, WalksThroughTheRegistrationStates) {
    ExtensionRegistrationGate gate;
    // Each step is an operation on the gate and what it must give.
    const auto begin = [&] { return describe(gate.beginAttempt()); };
    const auto finish = [&](std::uint64_t generation, bool success) {
        return gate.finishAttempt(generation, success) ? "current" : "stale";
    };

    EXPECT_EQ(begin(), "begin 1");
    EXPECT_EQ(begin(), "in flight"); // start-up and a listener-ready notice together
    EXPECT_EQ(finish(2, true), "stale");
    EXPECT_EQ(finish(1, false), "current");
    EXPECT_FALSE(gate.isRegistered());
    EXPECT_EQ(finish(1, true), "stale"); // nothing in flight any more

    EXPECT_EQ(begin(), "begin 2");
    EXPECT_EQ(finish(2, true), "current");
    EXPECT_TRUE(gate.isRegistered());
    EXPECT_EQ(begin(), "registered");

    // The connection was lost: back to unregistered, generations go on.
    gate.reset();
    EXPECT_FALSE(gate.isRegistered());
    EXPECT_EQ(begin(), "begin 3");
    gate.reset(); // lost again while 3 is in flight
    EXPECT_EQ(finish(3, true), "stale");
    EXPECT_FALSE(gate.isRegistered());
    EXPECT_EQ(begin(), "begin 4");

    // Start-up's reset counts from the beginning again.
    gate.resetAll();
    EXPECT_FALSE(gate.isRegistered());
    EXPECT_EQ(begin(), "begin 1");
}

TEST(ExtensionRegistrationGateTest, FailedAttemptsWaitLongerUpToAMinuteThenStartOver) {
    using std::chrono::seconds;
    std::vector<long> waits;
    ExtensionLifecycle::Duration delay = ExtensionLifecycle::initialRegistrationDelay;
    for (int attempt = 0; attempt < 9; ++attempt) {
        waits.push_back(std::chrono::duration_cast<seconds>(delay).count());
        delay = ExtensionLifecycle::nextRegistrationDelay(delay);
    }
    EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 1, 2}));
    EXPECT_EQ(ExtensionLifecycle::nextRegistrationDelay(std::chrono::seconds(45)), std::chrono::seconds(60));
    EXPECT_EQ(ExtensionLifecycle::nextRegistrationDelay(std::chrono::seconds(90)), std::chrono::seconds(1));
}

} // namespace
} // namespace pellmark
