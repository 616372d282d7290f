// The alert requests over the real alert store on a database file: the
// identifiers and scope texts they refuse before any store call, what an
// unknown occurrence or suppression answers, and the alert subscription.
#include "daemon_core/requests/RequestHandlerFixture.hpp"

#include "platform/dispatch/EventLoop.hpp"
#include "platform/ipc/IpcConnection.hpp"

namespace pellmark::request_tests {
namespace {

// Rebuilds the handler after the alert store exists, because the base constructor made one while
// `alerts` was still null and `makeHandler` copies that pointer into the handler's dependencies
// when it creates it.
class AlertRequestTests : public RequestHandlerTest {
protected:
    AlertRequestTests() {
        alerts = std::make_shared<AlertRepository>(world.database.manager);
        handler = makeHandler("/home/alice");
    }
};

// Every case must fail as an invalid argument with the exact reason text, so each case also shows
// which check runs first.
TEST_F(AlertRequestTests, IdentifiersAndScopesAreCheckedInOrderAndUnknownOnesAreNamed) {
    const std::string unknown = UUID::random().uuidString();
    struct Case {
        std::string name;
        std::string occurrence;
        std::optional<std::string> scope; // create when given, else list
        std::string reason;
    };
    // The malformed id paired with a bad scope still names the id, so the id is checked before the
    // scope. The scope "Rule_Process" fails against an unknown occurrence, so the scope is
    // checked, and case matters, before any lookup. Only a well-formed id with a valid scope
    // reaches the store, which reports it as unknown.
    const std::vector<Case> cases{
        {"list, malformed id", "nope", std::nullopt, "Invalid alert occurrence ID"},
        {"create, malformed id and scope", "nope", "bad", "Invalid alert occurrence ID"},
        {"create, scope in another case", unknown, "Rule_Process", "Invalid alert suppression scope"},
        {"create, unknown occurrence", unknown, "global_process", "Unknown alert occurrence ID"},
        {"list, unknown occurrence", unknown, std::nullopt, "Unknown alert occurrence ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataAnswer answer;
        if (c.scope) {
            handler->createAlertSuppression(c.occurrence, *c.scope, dataInto(answer));
        } else {
            handler->getAlertSuppressions(c.occurrence, dataInto(answer));
        }
        // The requests run as tasks, so no answer exists until the executor is drained.
        run();
        EXPECT_FALSE(answer.data);
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error->kind(), DaemonError::Case::invalidArgument);
        EXPECT_EQ(*answer.error->reason(), c.reason);
    }
    // Deleting a suppression tells a malformed id from a well-formed one that names nothing
    // stored.
    for (const auto& [id, reason] : std::vector<std::pair<std::string, std::string>>{
             {"nope", "Invalid alert suppression ID"}, {unknown, "Unknown alert suppression ID"}}) {
        BoolAnswer deleted;
        handler->deleteAlertSuppression(id, boolInto(deleted));
        run();
        EXPECT_FALSE(deleted.value);
        ASSERT_TRUE(deleted.error);
        EXPECT_EQ(*deleted.error->reason(), reason);
    }
    // Asking for the detail of an unknown occurrence is not an error: it is answered with neither
    // data nor an error.
    DataAnswer detail;
    handler->getAlertDetail(unknown, dataInto(detail));
    run();
    EXPECT_TRUE(detail.replied);
    EXPECT_FALSE(detail.data);
    EXPECT_FALSE(detail.error);
}

// Every reply is checked without calling `run()`, so subscribing and unsubscribing answer directly
// on the call.
TEST_F(AlertRequestTests, AlertSubscriptionNeedsAProxyRegistersOnceAndEndsWithTheConnection) {
    // With no stream proxy set, subscribing answers false without an error and registers nothing.
    BoolAnswer early;
    handler->subscribeToAlerts(boolInto(early));
    EXPECT_FALSE(early.value);
    EXPECT_FALSE(early.error);
    EXPECT_TRUE(alertStream->active.empty());

    // The socket does not exist and the error handler ignores failures. Only the proxy object is
    // needed for the handler to accept subscriptions.
    const auto connection = IpcConnection::toService(io, "/nonexistent/socket");
    handler->setAppStreamProxy(connection->remoteProxy([](const IpcError&) {}));
    BoolAnswer first;
    BoolAnswer second;
    handler->subscribeToAlerts(boolInto(first));
    handler->subscribeToAlerts(boolInto(second));
    // A second subscribe also answers true but adds no second registration.
    EXPECT_TRUE(first.value && second.value);
    EXPECT_EQ(alertStream->active.size(), 1u);

    BoolAnswer off;
    BoolAnswer again;
    handler->unsubscribeFromAlerts(boolInto(off));
    handler->unsubscribeFromAlerts(boolInto(again));
    EXPECT_TRUE(off.value);
    // Only the first unsubscribe finds a registration; the second answers false.
    EXPECT_FALSE(again.value);
    EXPECT_TRUE(alertStream->active.empty());
    connection->invalidate();
}

} // namespace
} // namespace pellmark::request_tests
