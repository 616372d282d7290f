// One application connection's request handler over a real database file:
// requests run as tasks on a manual executor, the rule push is recorded
// (and completes when the test says so), the live streams and the alert
// store are small recording doubles. Activity the daemon has accepted but
// not stored waits in a real persistence batcher. Replies are collected with the order
// of pushes and replies, which the requests promise.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "daemon/AppDaemonHandler.hpp"
#include "daemon/ProfileTestSupport.hpp"
#include "daemon/RequestArguments.hpp"
#include "daemon/alerts/AlertRepository.hpp"
#include "daemon/database/ActivityPersistenceBatcher.hpp"
#include "platform/bundle/RealBundleOpener.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "platform/log/LogCapture.hpp"

namespace pellmark::request_tests {

using testsupport::ProfileWorld;

struct DataAnswer {
    bool replied = false;
    std::optional<Bytes> data;
    std::optional<DaemonError> error;

    std::string text() const { return data ? std::string(data->begin(), data->end()) : std::string(); }
    template <class T>
    T decoded() const {
        return json::decode<T>(text());
    }
};

struct BoolAnswer {
    bool replied = false;
    bool value = false;
    std::optional<DaemonError> error;
};

class RecordingActivityStream final : public ActivitySubscriptions {
public:
    UUID subscribe(ActivityFilter filter, RemoteProxy) override {
        const UUID id = UUID::random();
        active[id] = std::move(filter);
        return id;
    }
    void unsubscribe(const UUID& id) override { active.erase(id); }
    void pause(const UUID& id) override { paused.push_back(id); }
    void resume(const UUID& id) override { resumed.push_back(id); }

    std::map<UUID, ActivityFilter> active;
    std::vector<UUID> paused;
    std::vector<UUID> resumed;
};

class RecordingAlertStream final : public AlertSubscriptions {
public:
    UUID subscribe(RemoteProxy) override {
        const UUID id = UUID::random();
        active.push_back(id);
        return id;
    }
    void unsubscribe(const UUID& id) override { std::erase(active, id); }

    std::vector<UUID> active;
};

class RequestHandlerTest : public ::testing::Test {
protected:
    RequestHandlerTest() {
        handler = makeHandler("/home/alice/");
    }

    std::shared_ptr<AppDaemonHandler> makeHandler(const std::string& home) {
        AppDaemonHandler::Dependencies dependencies;
        dependencies.repos = repos;
        dependencies.statsBatcher = statsBatcher;
        dependencies.signatures = validator;
        dependencies.bundles = bundles;
        dependencies.activityStream = activityStream;
        dependencies.alertStream = alertStream;
        dependencies.alertDetails = alerts;
        dependencies.alertSuppressions = alerts;
        dependencies.storeAcceptedActivity = [this] { persistence->storeAccepted(); };
        dependencies.onRulesChanged = [this](AppDaemonHandler::Task done) {
            order.push_back("push");
            if (holdPushes) {
                heldPushes.push_back(std::move(done));
            } else {
                tasks.post(std::move(done));
            }
        };
        dependencies.checkExtensionConnected = [this] { return extensionConnected; };
        dependencies.syncStatus = [] { return ExtensionSyncStatus::synced; };
        dependencies.runtimeStatus = [] { return ExtensionRuntimeStatus::fullDiskAccessNotGranted; };
        dependencies.requestRuntimeRefresh = [] { return false; };
        dependencies.startTask = [this](AppDaemonHandler::Task task) { tasks.post(std::move(task)); };
        dependencies.clock = [this] { return world.now; };
        return AppDaemonHandler::create(std::move(dependencies), home);
    }

    static Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
    template <class T>
    static Bytes json(const T& value) {
        return encodeReply(value);
    }

    AppDaemonProtocol::DataReply dataInto(DataAnswer& answer, const std::string& label = "reply") {
        return [this, &answer, label](std::optional<Bytes> data, std::optional<DaemonError> error) {
            EXPECT_FALSE(answer.replied) << "replied twice";
            EXPECT_FALSE(data && error) << "data and an error together";
            answer = DataAnswer{true, std::move(data), std::move(error)};
            order.push_back(label);
        };
    }
    AppDaemonProtocol::BoolErrorReply boolInto(BoolAnswer& answer, const std::string& label = "reply") {
        return [this, &answer, label](bool value, std::optional<DaemonError> error) {
            EXPECT_FALSE(answer.replied) << "replied twice";
            EXPECT_FALSE(value && error) << "true with an error";
            answer = BoolAnswer{true, value, std::move(error)};
            order.push_back(label);
        };
    }

    void run() { tasks.runUntilIdle(); }
    // run(), for requests that might block on the FIFO named: a reader stuck
    // there (the fault this guards against) is released after a long wait,
    // so the test fails instead of hanging. False when it had to be.
    bool runWithoutBlockingOn(const std::string& fifo) {
        auto running = std::async(std::launch::async, [this] { run(); });
        if (running.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
        do {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        } while (running.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
        return false;
    }
    void releasePushes() {
        for (auto& done : std::exchange(heldPushes, {})) tasks.post(std::move(done));
        run();
    }

    Rule rule(PathPattern target, FileOperation operation = FileOperation::read,
              Decision action = Decision::allow()) const {
        Rule made = PathRule{.id = UUID::random(),
                             .targetPattern = std::move(target),
                             .operation = operation,
                             .action = action,
                             .identityValue = "*",
                             .createdAt = world.now,
                             .updatedAt = world.now}
                        .toRule();
        made.matchTeamId = "ABCDE12345";
        return made;
    }

    DataAnswer addRule(const Rule& added) {
        DataAnswer answer;
        handler->addRule(json(added), dataInto(answer));
        run();
        return answer;
    }

    std::int64_t count(const std::string& table, const std::string& where = "") {
        auto db = world.database.connection();
        return testsupport::countRows(db, table, where);
    }

    // Bundles are read from the real files under the test's folder from here
    // on (the world's bundle table is left out).
    void readRealBundles() {
        bundles = std::make_shared<RealBundleOpener>();
        validator = std::make_shared<SignatureValidator>(*world.signing, *bundles);
        repos = Repositories::over(world.database.manager, validator, bundles);
        handler = makeHandler("/home/alice/");
    }

    ProfileWorld world;
    std::shared_ptr<const BundleOpener> bundles = world.bundles;
    std::shared_ptr<SignatureValidator> validator = world.validator;
    Repositories repos = Repositories::over(world.database.manager, validator, bundles);
    std::shared_ptr<StatsBatcher> statsBatcher = std::make_shared<StatsBatcher>();
    std::shared_ptr<ActivityPersistenceBatcher> persistence =
        std::make_shared<ActivityPersistenceBatcher>(repos.activity, nullptr, nullptr);
    std::shared_ptr<RecordingActivityStream> activityStream = std::make_shared<RecordingActivityStream>();
    std::shared_ptr<RecordingAlertStream> alertStream = std::make_shared<RecordingAlertStream>();
    // None unless a test wires the alert store in.
    std::shared_ptr<AlertRepository> alerts;
    ManualExecutor tasks;
    // Where the tests' stream proxies' connections live; it outlives the
    // handler, which may still hold one.
    EventLoop io;
    std::vector<std::string> order;
    bool holdPushes = false;
    std::vector<AppDaemonHandler::Task> heldPushes;
    bool extensionConnected = false;
    log::LogCapture capture;
    std::shared_ptr<AppDaemonHandler> handler;
};

} // namespace pellmark::request_tests
