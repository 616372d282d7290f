// The other requests on a real database file: status answers, settings
// written in one transaction then pushed then answered, the recovery
// notice's "none", statistics, profiles, packs, the activity page's total
// and the connection's subscriptions.
#include "daemon_core/requests/RequestHandlerFixture.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/policy/AppSettings.hpp"
#include "core/policy/ApplicationProfile.hpp"
#include "core/policy/ApplyProtectionPackRequest.hpp"
#include "core/model/DateUtilities.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/ipc/IpcConnection.hpp"

namespace pellmark::request_tests {
namespace {

// Each helper issues one request with a reply collector, calls run(), and only then returns the
// answer. This is what lets a test read a reply on the next line.
class ServiceRequestTests : public RequestHandlerTest {
protected:
    // Takes a pointer to any handler request whose only argument is a DataReply. One helper
    // therefore serves getSettings, getRecoveryInfo, getProfiles and getAppliedProtectionPacks.
    DataAnswer data(void (AppDaemonHandler::*request)(AppDaemonProtocol::DataReply)) {
        DataAnswer answer;
        (handler.get()->*request)(dataInto(answer));
        run();
        return answer;
    }
    // Does the same for requests that take only a BoolErrorReply, such as acknowledgeRecovery,
    // clearActivity, pauseActivityStream and unsubscribeFromActivity.
    BoolAnswer flag(void (AppDaemonHandler::*request)(AppDaemonProtocol::BoolErrorReply)) {
        BoolAnswer answer;
        (handler.get()->*request)(boolInto(answer));
        run();
        return answer;
    }
    // Encodes the settings with json(). Use it only when nothing needs to be checked between the
    // push and the reply, because it runs straight through to the answer.
    BoolAnswer updateSettings(const AppSettings& settings) {
        BoolAnswer answer;
        handler->updateSettings(json(settings), boolInto(answer));
        run();
        return answer;
    }
    // total starts at -1, so a page whose reply never arrived can be told apart from a refused
    // page, which is checked to report 0.
    struct Page {
        std::size_t events = 0;
        std::int64_t total = -1;
        std::optional<DaemonError> error;
    };
    // Counts events by decoding the reply's bytes as a list of ActivityEvent. The total and the
    // error are copied whatever else the reply carries.
    Page page(const std::string& filter, std::int64_t limit, std::int64_t offset) {
        Page answer;
        handler->queryActivity(bytes(filter), limit, offset,
                               [&](std::optional<Bytes> events, std::int64_t total, std::optional<DaemonError> error) {
                                   // A reply may carry events or an error, never both.
                                   EXPECT_FALSE(events && error);
                                   if (events) {
                                       answer.events =
                                           json::decode<std::vector<ActivityEvent>>(
                                               std::string(events->begin(), events->end()))
                                               .size();
                                   }
                                   answer.total = total;
                                   answer.error = std::move(error);
                               });
        run();
        return answer;
    }
};

// Every status request here is answered at once: the texts are checked without any run(), and a
// readyCount of 0 shows no task was queued. The expected texts come in call order.
TEST_F(ServiceRequestTests, StatusRequestsAnswerAtOnceWithTheirTexts) {
    std::vector<std::string> texts;
    const auto text = [&](std::string value) { texts.push_back(std::move(value)); };
    handler->ping(text);
    handler->getDaemonVersion(text);
    handler->getExtensionSyncStatus(text);
    handler->getExtensionRuntimeStatus(text);
    // Starts as true, so the false check proves the callback actually ran with false.
    bool connected = true;
    handler->isExtensionConnected([&](bool value) { connected = value; });
    EXPECT_EQ(texts, (std::vector<std::string>{"PellmarkDaemon v1.0.0 - OK", "unknown", "synced",
                                               "fullDiskAccessNotGranted"}));
    EXPECT_FALSE(connected);
    EXPECT_EQ(tasks.readyCount(), 0u);
}

// Default settings come back before anything is stored. An update is written first, then pushed,
// then answered.
TEST_F(ServiceRequestTests, SettingsReadDefaultsThenAChangeIsWrittenPushedAndAnswered) {
    EXPECT_EQ(data(&AppDaemonHandler::getSettings).decoded<AppSettings>(), AppSettings::defaults());
    // Drops the reply of the first read, so the checked order covers only the update.
    order.clear();

    AppSettings wanted;
    wanted.untrustedDefaultHandling = DefaultHandling::block;
    wanted.isProtectionPaused = true;
    // Holds pushes until releasePushes(), so the test can look between the write and the reply.
    holdPushes = true;
    BoolAnswer answer;
    handler->updateSettings(json(wanted), boolInto(answer));
    run();
    // Written before the push, answered only after it.
    EXPECT_EQ(data(&AppDaemonHandler::getSettings).decoded<AppSettings>(), wanted);
    EXPECT_FALSE(answer.replied);
    releasePushes();
    EXPECT_TRUE(answer.value);
    // The push is recorded first. Next comes the getSettings reply given while the push was held.
    // Last comes the update's own reply, after release.
    EXPECT_EQ(order, (std::vector<std::string>{"push", "reply", "reply"}));

    order.clear();
    holdPushes = false;
    // Sending the same settings a second time records a reply and no push.
    EXPECT_TRUE(updateSettings(wanted).value);
    EXPECT_EQ(order, (std::vector<std::string>{"reply"}));
}

// The triggers refuse only the isProtectionPaused row. Changing defaultHandling alongside it shows
// whether a partial write would survive.
TEST_F(ServiceRequestTests, AFailedSettingsWriteChangesNoSetting) {
    // Stores the defaults first, so the later write meets existing rows as well as new ones.
    updateSettings(AppSettings::defaults());
    {
        auto db = world.database.connection();
        // A trigger for both INSERT and UPDATE refuses the key whichever statement the store uses
        // to write it.
        for (const std::string when : {"INSERT", "UPDATE"}) {
            sql::execute(db, "CREATE TRIGGER refuse_pause_" + when + " BEFORE " + when +
                                 " ON settings WHEN NEW.key = 'isProtectionPaused' "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        }
    }
    AppSettings wanted;
    wanted.defaultHandling = DefaultHandling::block;
    wanted.isProtectionPaused = true;
    order.clear();
    const BoolAnswer answer = updateSettings(wanted);
    EXPECT_FALSE(answer.value);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->kind(), DaemonError::Case::invalidConfiguration);
    // Settings equal to the defaults mean the accepted defaultHandling change was rolled back too.
    EXPECT_EQ(data(&AppDaemonHandler::getSettings).decoded<AppSettings>(), AppSettings::defaults());
    // A failed write is never pushed.
    EXPECT_EQ(std::count(order.begin(), order.end(), "push"), 0);
}

// The value "sometimes" is no known handling, so the whole update is refused before anything is
// written.
TEST_F(ServiceRequestTests, SettingsWithAnUnknownHandlingAreRefused) {
    const std::int64_t before = count("settings");
    BoolAnswer answer;
    handler->updateSettings(bytes(R"({"defaultHandling":"sometimes","signedDefaultHandling":"allow",)"
                                  R"("untrustedDefaultHandling":"block"})"),
                            boolInto(answer));
    run();
    EXPECT_FALSE(answer.value);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->kind(), DaemonError::Case::invalidConfiguration);
    // An unchanged row count shows nothing was stored.
    EXPECT_EQ(count("settings"), before);
}

// With no recovery recorded, the reply is present but empty and carries no error.
TEST_F(ServiceRequestTests, NoRecoveryIsEmptyDataAndARecordedOneIsAnswered) {
    const DataAnswer none = data(&AppDaemonHandler::getRecoveryInfo);
    ASSERT_TRUE(none.data);
    EXPECT_TRUE(none.data->empty());
    EXPECT_FALSE(none.error);

    // Storing lastRecoveryAt makes the notice pending. Acknowledging it clears the pending flag.
    repos.settings->storeValue(SettingKey::lastRecoveryAt, json::encode(std::string("2026-01-01T00:00:00Z")));
    const auto info = data(&AppDaemonHandler::getRecoveryInfo).decoded<DatabaseRecoveryInfo>();
    EXPECT_TRUE(info.isPendingAcknowledgment);
    EXPECT_TRUE(flag(&AppDaemonHandler::acknowledgeRecovery).value);
    EXPECT_FALSE(data(&AppDaemonHandler::getRecoveryInfo).decoded<DatabaseRecoveryInfo>().isPendingAcknowledgment);
}

// The period name is checked as written: "Week" is refused even though "week" is among the
// expected values.
TEST_F(ServiceRequestTests, StatisticsCountWhatTheBatcherStillHolds) {
    DataAnswer bad;
    handler->getStats("Week", dataInto(bad));
    run();
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(*bad.error->reason(), "Invalid period: Week. Expected: today, week, month");

    // The count is only recorded in the batcher, not flushed. Today's snapshot still counts all 3
    // events.
    statsBatcher->record(StatsKey{.date = DateUtilities::startOfDayEpoch(world.now), .processPath = "/usr/bin/tool"},
                         Decision::deny(), 3);
    DataAnswer today;
    handler->getStats("today", dataInto(today));
    run();
    const auto snapshot = today.decoded<StatsSnapshot>();
    EXPECT_EQ(snapshot.blockedCount, 3);
    EXPECT_EQ(snapshot.totalEvents, 3);
    // The today range spans one day, 86400 seconds.
    EXPECT_EQ(snapshot.endDate - snapshot.startDate, 86400);
}

// The total counts every matching event, not the size of the returned page.
TEST_F(ServiceRequestTests, ThePageTotalIsEveryMatchingEventAtEveryOffset) {
    std::vector<ActivityEvent> events;
    for (int index = 0; index < 500; ++index) {
        testsupport::EventSpec spec;
        // Timestamps one second apart make 500 distinct events.
        spec.unixSeconds = 1741600000 + index;
        events.push_back(testsupport::makeEvent(spec));
    }
    repos.activity->insertBatch(events);
    // At offset 480 the last 20 of the 500 events come back, so the page is still full.
    for (const std::int64_t offset : {0, 20, 480}) {
        SCOPED_TRACE(offset);
        const Page answer = page("{}", 20, offset);
        EXPECT_FALSE(answer.error);
        EXPECT_EQ(answer.events, 20u);
        EXPECT_EQ(answer.total, 500);
    }
    // A limit of 0 is accepted. It returns no events and still reports the full total.
    const Page limitZero = page("{}", 0, 0);
    EXPECT_EQ(limitZero.events, 0u);
    EXPECT_EQ(limitZero.total, 500);

    // Negative limits, negative offsets and limits above maximumPageLimit are each refused with
    // invalidArgument and a total of 0.
    for (const auto& [limit, offset] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {-1, 0}, {20, -5}, {AppDaemonHandler::maximumPageLimit + 1, 0}}) {
        const Page refused = page("{}", limit, offset);
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->kind(), DaemonError::Case::invalidArgument);
        EXPECT_EQ(refused.total, 0);
    }
    // An unknown decision in the filter is refused; the check is on the error's numeric code.
    const Page badFilter = page(R"({"includeDecisions":["maybe"]})", 20, 0);
    ASSERT_TRUE(badFilter.error);
    EXPECT_EQ(badFilter.error->errorCode(), 11);

    // After clearing, the total is 0 even at a nonzero offset.
    EXPECT_TRUE(flag(&AppDaemonHandler::clearActivity).value);
    EXPECT_EQ(page("{}", 20, 20).total, 0);
}

// An event the daemon took from the extension is read and counted before
// the periodic flush has written it; a store that fails leaves the read to
// what is stored, logged, and loses nothing.
TEST_F(ServiceRequestTests, HistoryReadsAndCountsIncludeAcceptedEventsNotYetFlushed) {
    // Queues events with persistence without writing them, as events taken from the extension are.
    const auto accepted = [&](int count) {
        std::vector<ActivityEvent> events;
        for (int index = 0; index < count; ++index) events.push_back(testsupport::makeEvent());
        persistence->enqueue(events);
    };
    const auto activityCount = [&] {
        std::int64_t answer = -1;
        handler->getActivityCount(bytes("{}"), [&](std::int64_t count, std::optional<DaemonError> error) {
            EXPECT_FALSE(error);
            answer = count;
        });
        run();
        return answer;
    };
    // One event is written directly, so the reads must merge stored and pending events.
    repos.activity->insertBatch({testsupport::makeEvent()});

    accepted(3);
    const Page first = page("{}", 20, 0);
    EXPECT_FALSE(first.error);
    // 1 stored plus 3 accepted gives 4 events, and a total of 4.
    EXPECT_EQ(first.events, 4u);
    EXPECT_EQ(first.total, 4);
    accepted(2);
    // 4 plus 2 more accepted gives 6.
    EXPECT_EQ(activityCount(), 6);
    // Nothing is left pending after the reads, so answering them stored the accepted events.
    EXPECT_EQ(persistence->pendingCount(), 0u);

    {
        auto db = world.database.connection();
        // Aborts every insert, so the next accepted events cannot be stored.
        sql::execute(db, "CREATE TRIGGER refuse_all BEFORE INSERT ON activity_events "
                         "BEGIN SELECT RAISE(ABORT, 'writes refused'); END");
    }
    accepted(2);
    const Page refused = page("{}", 20, 0);
    EXPECT_FALSE(refused.error);
    // The read falls back to what is stored: the total stays 6 and the 2 refused events stay
    // pending.
    EXPECT_EQ(refused.total, 6);
    EXPECT_EQ(activityCount(), 6);
    EXPECT_EQ(persistence->pendingCount(), 2u);
    const auto lines = capture.messages("app-handler");
    // One failed store is logged for each of the two reads, the page and the count.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("accepted activity not stored") != std::string::npos &&
                                       line.find("writes refused") != std::string::npos;
                            }),
              2);
    {
        auto db = world.database.connection();
        sql::execute(db, "DROP TRIGGER refuse_all");
    }
    // Once writes work again, the next count stores the 2 pending events: 6 plus 2 gives 8.
    EXPECT_EQ(activityCount(), 8);

    // Clearing takes what was accepted before it too: nothing comes back
    // with a later flush.
    accepted(2);
    // Clearing also drops the 2 events accepted just before it, so the later flush brings none
    // back.
    EXPECT_TRUE(flag(&AppDaemonHandler::clearActivity).value);
    persistence->flush();
    EXPECT_EQ(activityCount(), 0);
}

TEST_F(ServiceRequestTests, ASecondSubscriptionReplacesTheFirstAndATeardownEndsIt) {
    // Without a stream proxy, subscribing answers false with no error.
    BoolAnswer noProxy;
    handler->subscribeToActivity(bytes("{}"), boolInto(noProxy));
    run();
    EXPECT_FALSE(noProxy.value);
    EXPECT_FALSE(noProxy.error);

    // The connection only supplies a proxy object. Nothing in the test needs it to reach the
    // socket.
    const auto connection = IpcConnection::toService(io, "/nonexistent/socket");
    handler->setAppStreamProxy(connection->remoteProxy([](const IpcError&) {}));
    BoolAnswer first;
    BoolAnswer second;
    handler->subscribeToActivity(bytes("{}"), boolInto(first));
    run();
    // Keeps the first ID, to show that the second subscription gets a new one.
    const auto firstID = handler->activitySubscriberID();
    handler->subscribeToActivity(bytes(R"({"excludeSystemPaths":true})"), boolInto(second));
    run();
    EXPECT_TRUE(first.value && second.value);
    // One active entry, carrying the second filter, means the second subscription replaced the
    // first.
    EXPECT_EQ(activityStream->active.size(), 1u);
    EXPECT_NE(handler->activitySubscriberID(), firstID);
    EXPECT_TRUE(activityStream->active.begin()->second.excludeSystemPaths);

    BoolAnswer badFilter;
    // The filter "nope" does not decode, so it is refused as invalidArgument.
    handler->subscribeToActivity(bytes("nope"), boolInto(badFilter));
    run();
    EXPECT_FALSE(badFilter.value);
    ASSERT_TRUE(badFilter.error);
    EXPECT_EQ(badFilter.error->kind(), DaemonError::Case::invalidArgument);

    // Pausing moves the subscription to the paused entries.
    EXPECT_TRUE(flag(&AppDaemonHandler::pauseActivityStream).value);
    EXPECT_EQ(activityStream->paused.size(), 1u);
    BoolAnswer alerts;
    // The alert subscription answers without run().
    handler->subscribeToAlerts(boolInto(alerts));
    EXPECT_TRUE(alerts.value);
    EXPECT_EQ(alertStream->active.size(), 1u);

    // Removing the proxy ends both the activity and the alert subscriptions.
    handler->clearAppStreamProxy();
    EXPECT_TRUE(activityStream->active.empty());
    EXPECT_TRUE(alertStream->active.empty());
    EXPECT_FALSE(handler->hasAppStreamProxy());
    // With nothing subscribed, unsubscribing answers false.
    EXPECT_FALSE(flag(&AppDaemonHandler::unsubscribeFromActivity).value);

    // A subscription that was on its way when the connection was torn down
    // does not stay behind.
    handler->setAppStreamProxy(connection->remoteProxy([](const IpcError&) {}));
    BoolAnswer late;
    handler->subscribeToActivity(bytes("{}"), boolInto(late));
    // The proxy is cleared while the subscription is still queued. After run(), the subscription
    // answers false and leaves no entry and no subscriber ID.
    handler->clearAppStreamProxy();
    run();
    EXPECT_FALSE(late.value);
    EXPECT_TRUE(activityStream->active.empty());
    EXPECT_FALSE(handler->activitySubscriberID());
    // Invalidates the connection this test opened.
    connection->invalidate();
}

// The global profile is refused by its reason text.
TEST_F(ServiceRequestTests, TheGlobalProfileAndEveryProcessIdentitiesAreNeverSaved) {
    ApplicationProfile global = ApplicationProfile::globalProfile();
    global.displayName = "Mine now";
    DataAnswer refused;
    handler->updateProfile(json(global), dataInto(refused));
    run();
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(*refused.error->reason(), "Cannot modify global profile");

    // A copy under a new id with the path "*" would cover every process, and is refused as
    // profileUpdateFailed.
    ApplicationProfile everyone = global;
    everyone.id = UUID::random();
    everyone.identityTier = IdentityTier::path;
    everyone.identityValue = "*";
    DataAnswer widening;
    handler->updateProfile(json(everyone), dataInto(widening));
    run();
    ASSERT_TRUE(widening.error);
    EXPECT_EQ(widening.error->kind(), DaemonError::Case::profileUpdateFailed);

    // The same profile with a concrete path is saved and returned unchanged.
    ApplicationProfile fresh = everyone;
    fresh.identityValue = "/usr/bin/tool";
    DataAnswer saved;
    handler->updateProfile(json(fresh), dataInto(saved));
    run();
    EXPECT_EQ(saved.decoded<ApplicationProfile>(), fresh);
    EXPECT_TRUE(repos.profiles->fetch(fresh.id));
}

// A path-tier identity becomes the process glob of the profile's rules.
TEST_F(ServiceRequestTests, AProfileWhosePathIsNoValidGlobIsNeitherCreatedNorChanged) {
    // Stores a valid path profile first, so the changed-profile case has something to alter.
    ApplicationProfile stored = ApplicationProfile::globalProfile();
    stored.id = UUID::random();
    stored.identityTier = IdentityTier::path;
    stored.identityValue = "/usr/bin/tool";
    DataAnswer saved;
    handler->updateProfile(json(stored), dataInto(saved));
    run();
    ASSERT_FALSE(saved.error) << saved.error->what();

    // One glob has an unclosed bracket, one a reversed range, and one an unclosed bracket inside a
    // bundle path.
    for (const std::string& glob : {"/opt/[tool", "/opt/[z-a]tool", "/Applications/[Broken.app"}) {
        SCOPED_TRACE(glob);
        ApplicationProfile fresh = stored;
        fresh.id = UUID::random();
        fresh.identityValue = glob;
        ApplicationProfile changed = stored;
        changed.identityValue = glob;
        // Both a new profile and a change to the stored one are refused with the same reason.
        for (const ApplicationProfile& refused : {fresh, changed}) {
            DataAnswer answer;
            handler->updateProfile(json(refused), dataInto(answer));
            run();
            ASSERT_TRUE(answer.error);
            EXPECT_EQ(answer.error->kind(), DaemonError::Case::profileUpdateFailed);
            EXPECT_EQ(*answer.error->reason(), "Process pattern is not a valid glob");
        }
        EXPECT_FALSE(repos.profiles->fetch(fresh.id));
        // The stored profile is left exactly as it was.
        EXPECT_EQ(repos.profiles->fetch(stored.id), stored);
    }
}

// A fifo, a symlink and a device are each refused with invalidArgument, both by getSigningInfo and
// by findOrCreateProfile.
TEST_F(ServiceRequestTests, PathsTheClientNamesAreReadOnlyWhenHarmless) {
    const std::string fifo = world.programs.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string program = world.program("bin/tool");
    const std::string link = world.programs.file("link");
    ASSERT_EQ(::symlink(program.c_str(), link.c_str()), 0);
    for (const std::string& path : {fifo, link, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        DataAnswer signing;
        handler->getSigningInfo(path, dataInto(signing));
        DataAnswer profile;
        handler->findOrCreateProfile(path, dataInto(profile));
        run();
        ASSERT_TRUE(signing.error);
        EXPECT_EQ(signing.error->kind(), DaemonError::Case::invalidArgument);
        ASSERT_TRUE(profile.error);
        EXPECT_EQ(profile.error->kind(), DaemonError::Case::invalidArgument);
    }
    // A regular unsigned program gets signing data. A missing file is answered without an error.
    world.unsignedProgram(program);
    DataAnswer signing;
    handler->getSigningInfo(program, dataInto(signing));
    DataAnswer missing;
    handler->getSigningInfo(world.programs.file("absent"), dataInto(missing));
    run();
    EXPECT_FALSE(signing.error);
    EXPECT_TRUE(signing.data);
    EXPECT_FALSE(missing.error);
}

// A bundle's information list is read as root: one that would block the
// reader, feed it without end or send it elsewhere is read as no list.
TEST_F(ServiceRequestTests, BundleListsThatAreNotSmallRegularFilesAreReadAsNone) {
    readRealBundles();
    const std::string fifoBundle = world.bundle("Piped");
    const std::string fifo = fifoBundle + "/Contents/Info.plist";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string endless = world.bundle("Endless");
    std::filesystem::create_symlink("/dev/zero", endless + "/Contents/Info.plist");
    const std::string large = world.bundle("Large");
    // One byte over 1 MiB, which is 1048577 bytes.
    std::ofstream(large + "/Contents/Info.plist") << std::string((1u << 20) + 1, ' ');
    const std::string named = world.bundle("Named");
    std::ofstream(named + "/Contents/Info.plist")
        << R"(<plist version="1.0"><dict><key>CFBundleName</key><string>Named Tool</string></dict></plist>)";

    // The first three bundles fall back to their directory name. Only the readable list supplies
    // CFBundleName.
    const std::pair<std::string, std::string> cases[] = {
        {fifoBundle, "Piped"}, {endless, "Endless"}, {large, "Large"}, {named, "Named Tool"}};
    for (const auto& [bundle, displayName] : cases) {
        SCOPED_TRACE(bundle);
        world.unsignedProgram(bundle);
        DataAnswer signing;
        handler->getSigningInfo(bundle, dataInto(signing));
        DataAnswer profile;
        handler->findOrCreateProfile(bundle, dataInto(profile));
        // True means run() finished without blocking on the fifo.
        ASSERT_TRUE(runWithoutBlockingOn(fifo));
        ASSERT_TRUE(signing.replied);
        EXPECT_FALSE(signing.error);
        ASSERT_TRUE(profile.data) << (profile.error ? profile.error->what() : "no answer");
        EXPECT_EQ(profile.decoded<ApplicationProfile>().displayName, displayName);
    }
    EXPECT_NE(capture.messages("bundle").size(), 0u);
}

TEST_F(ServiceRequestTests, PacksAreAppliedPushedThenAnsweredAndListedForTheirHomeOnly) {
    const std::string home = world.programs.file("home/alice");
    std::filesystem::create_directories(home);
    handler = makeHandler(home);
    // The spaces around the pack ID are trimmed, so the stored ID is "ssh".
    ApplyProtectionPackRequest request{.packID = " ssh ", .materializedTargetPath = home + "/.ssh/**"};
    holdPushes = true;
    DataAnswer applied;
    handler->applyProtectionPack(json(request), dataInto(applied));
    run();
    // The apply is not answered until the held push is released: the push comes first, then the
    // reply.
    EXPECT_FALSE(applied.replied);
    releasePushes();
    ASSERT_FALSE(applied.error) << applied.error->what();
    const auto pack = applied.decoded<AppliedProtectionPack>();
    EXPECT_EQ(pack.packID, "ssh");
    EXPECT_EQ(order, (std::vector<std::string>{"push", "reply"}));
    holdPushes = false;

    const auto listed = data(&AppDaemonHandler::getAppliedProtectionPacks).decoded<std::vector<AppliedProtectionPack>>();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto& p) { return p.id == pack.id; }));
    DataAnswer detail;
    handler->getCompiledProtectionPackDetail(pack.id.uuidString(), dataInto(detail));
    run();
    EXPECT_FALSE(detail.text().empty());

    // A handler for another home gets empty detail for this pack and cannot remove it.
    auto other = makeHandler(world.programs.file("home/bob"));
    DataAnswer crossHome;
    other->getCompiledProtectionPackDetail(pack.id.uuidString(), dataInto(crossHome));
    BoolAnswer crossRemove;
    other->removeProtectionPack(pack.id.uuidString(), boolInto(crossRemove));
    run();
    ASSERT_TRUE(crossHome.data);
    EXPECT_TRUE(crossHome.data->empty());
    EXPECT_FALSE(crossRemove.value);

    // A target inside another home is refused as invalidArgument.
    request.materializedTargetPath = world.programs.file("home/bob/.ssh/**");
    DataAnswer wrongHome;
    handler->applyProtectionPack(json(request), dataInto(wrongHome));
    run();
    ASSERT_TRUE(wrongHome.error);
    EXPECT_EQ(wrongHome.error->kind(), DaemonError::Case::invalidArgument);

    BoolAnswer removed;
    handler->removeProtectionPack(pack.id.uuidString(), boolInto(removed));
    run();
    EXPECT_TRUE(removed.value);
    EXPECT_FALSE(repos.appliedProtectionPacks->fetch(pack.id));
}

// With the profiles table dropped, the failure is reported with each request's own case:
// connectionFailed for a read, profileCreationFailed for findOrCreateProfile. Both failures are
// logged.
TEST_F(ServiceRequestTests, AWrappedFailureCarriesTheRequestsErrorCase) {
    {
        auto db = world.database.connection();
        sql::execute(db, "DROP TABLE application_profiles");
    }
    DataAnswer profiles = data(&AppDaemonHandler::getProfiles);
    ASSERT_TRUE(profiles.error);
    EXPECT_EQ(profiles.error->kind(), DaemonError::Case::connectionFailed);
    DataAnswer created;
    handler->findOrCreateProfile(world.program("bin/x"), dataInto(created));
    run();
    ASSERT_TRUE(created.error);
    EXPECT_EQ(created.error->kind(), DaemonError::Case::profileCreationFailed);
    EXPECT_NE(capture.messages("app-handler").size(), 0u);
}

} // namespace
} // namespace pellmark::request_tests
