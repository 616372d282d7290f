// Every typed operation of the client against the real daemon over its
// real socket, in the interface's order, each with the reply form it must
// come back in: the value as the client decoded it, "none", "done", or the
// daemon's error with its code and reason.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app_daemon_e2e/AppClientFixture.hpp"
#include "platform/system/UserAccounts.hpp"
#include "xpc_link/LinkTestData.hpp"

namespace pellmark::testing {
namespace {

std::string shown(const Nothing&) { return "done"; }
std::string shown(bool value) { return value ? "true" : "false"; }
std::string shown(std::int64_t value) { return std::to_string(value); }
std::string shown(const std::string& value) { return value; }
// Shows the page size and the filter's total; 2 events of 6 stored gives "2 events of 6", which
// the row matches as \d+ events of \d+.
std::string shown(const ActivityPage& page) {
    return std::to_string(page.events.size()) + " events of " + std::to_string(page.totalCount);
}
// Only the size is shown, because the row matches any count of profiles.
std::string shown(const std::set<UUID>& ids) { return std::to_string(ids.size()) + " profiles"; }
// Any other type falls back to its JSON encoding. The exact non-template overloads above win over
// this one, and the optional overload below is more specialized.
template <class T>
std::string shown(const T& value) {
    return json::encode(value);
}
template <class T>
std::string shown(const std::optional<T>& value) {
    // An empty optional reads "none", which the lookups of unknown IDs expect.
    return value ? shown(*value) : "none";
}

// What the rows share: the rule, pack and profile that later rows change.
struct Session {
    // Held by reference, so a Session must not outlive the test's connection.
    AppDaemonConnection& client;
    // The user's home directory; the netrc pack is applied to its .netrc.
    std::string home;
    Rule rule;
    // Overwritten with the applied pack's id, which removeProtectionPack then uses.
    UUID packID = UUID::random();
    // Filled by getSettings and sent back unchanged by updateSettings.
    AppSettings settings;
    ApplicationProfile profile;
    // The delegate handed to subscribeToActivity.
    std::shared_ptr<ActivityStreamDelegate> delegate;
};

// The operation's reply as text.
template <class T, class Keep = std::nullptr_t>
std::string roundTrip(const std::function<void(DaemonCompletion<T>)>& start, Keep keep = nullptr) {
    // A failure returns failureText, so an error row's form is compared against text like "error
    // 11: Unknown alert occurrence ID".
    const AsyncResult<T> result = await<T>(start);
    if (!result.hasValue()) return failureText(result.error());
    // The keep step is compiled in only when a row passes a callback, which copies the decoded
    // value into the Session before it is shown.
    if constexpr (!std::is_same_v<Keep, std::nullptr_t>) keep(result.value());
    return shown(result.value());
}

// Drops every push, since the subscription rows check only their replies.
class IgnoringDelegate final : public ActivityStreamDelegate {
public:
    void didReceiveActivityBatch(const std::vector<ActivityEvent>&) override {}
    void didReceivePatternBatch(const std::vector<AccessPattern>&) override {}
    void streamPaused(const std::string&) override {}
    void streamResumed() override {}
};

// operation appears only in the failure message; call runs against the shared Session.
struct Row {
    std::string operation;
    std::function<std::string(Session&)> call;
    // The reply as text, as a regular expression.
    std::string form;
};

// One random ID made once for all rows, under which the daemon has no alert, suppression or pack
// detail, so those rows answer "none" or error 11.
const UUID unknown = UUID::random();

// In the interface's order; later rows use what earlier ones made.
const std::vector<Row> everyOperation{
    {"getRules", [](Session& s) { return roundTrip<std::vector<Rule>>([&](auto done) { s.client.getRules(done); }); },
     R"(\[.*\])"},
    {"getEffectivePolicy",
     [](Session& s) {
         return roundTrip<std::vector<EffectivePolicyEntry>>([&](auto done) { s.client.getEffectivePolicy(done); });
     },
     R"(\[.*\])"},
    {"explainEffectivePolicy",
     [](Session& s) {
         // The form requires only that the encoded explanation contains "Decision Explanation".
         return roundTrip<EffectivePolicyExplanation>(
             [&](auto done) { s.client.explainEffectivePolicy(makeActivityEvent(0), done); });
     },
     R"(\{.*Decision Explanation.*\})"},
    {"getAlertDetail",
     [](Session& s) {
         return roundTrip<std::optional<AlertDetail>>([&](auto done) { s.client.getAlertDetail(unknown, done); });
     },
     "none"},
    {"getAlertSuppressions",
     [](Session& s) {
         // Unlike getAlertDetail, an unknown occurrence is an error here, not "none".
         return roundTrip<std::vector<AlertSuppression>>(
             [&](auto done) { s.client.getAlertSuppressions(unknown, done); });
     },
     "error 11: Unknown alert occurrence ID"},
    {"createAlertSuppression",
     [](Session& s) {
         return roundTrip<AlertSuppression>(
             [&](auto done) { s.client.createAlertSuppression(unknown, AlertSuppressionScope::ruleProcess, done); });
     },
     "error 11: Unknown alert occurrence ID"},
    {"deleteAlertSuppression",
     [](Session& s) { return roundTrip<Nothing>([&](auto done) { s.client.deleteAlertSuppression(unknown, done); }); },
     "error 11: Unknown alert suppression ID"},
    {"addRule",
     [](Session& s) { return roundTrip<AddRuleResult>([&](auto done) { s.client.addRule(s.rule, done); }); },
     R"(\{"created":.*"PEERTEAM01".*\})"},
    {"addRules",
     [](Session& s) { return roundTrip<std::vector<AddRuleResult>>([&](auto done) { s.client.addRules({}, done); }); },
     R"(\[\])"},
    {"updateRule",
     [](Session& s) {
         // A copy with its action set to deny; session.rule keeps its id, so deleteRule below
         // removes the same rule.
         Rule updated = s.rule;
         updated.action = Decision::deny();
         return roundTrip<Nothing>([&](auto done) { s.client.updateRule(updated, done); });
     },
     "done"},
    {"deleteRule", [](Session& s) { return roundTrip<Nothing>([&](auto done) { s.client.deleteRule(s.rule.id, done); }); },
     "done"},
    {"getAppliedProtectionPacks",
     [](Session& s) {
         return roundTrip<std::vector<AppliedProtectionPack>>(
             [&](auto done) { s.client.getAppliedProtectionPacks(done); });
     },
     R"(\[.*\])"},
    {"getCompiledProtectionPackDetail",
     [](Session& s) {
         return roundTrip<std::optional<CompiledProtectionPackDetail>>(
             [&](auto done) { s.client.getCompiledProtectionPackDetail(unknown, done); });
     },
     "none"},
    {"applyProtectionPack",
     [](Session& s) {
         return roundTrip<AppliedProtectionPack>(
             [&](auto done) {
                 // The netrc pack for the home's .netrc with setup as its source; keep records the
                 // new pack's id for the removal row.
                 s.client.applyProtectionPack({"netrc", s.home + "/.netrc", AppliedProtectionPackSource::setup}, done);
             },
             [&](const AppliedProtectionPack& pack) { s.packID = pack.id; });
     },
     R"(\{.*"packID":"netrc".*\})"},
    {"removeProtectionPack",
     [](Session& s) { return roundTrip<bool>([&](auto done) { s.client.removeProtectionPack(s.packID, done); }); },
     "true"},
    {"ping", [](Session& s) { return roundTrip<std::string>([&](auto done) { s.client.ping(done); }); },
     "PellmarkDaemon v1.0.0 - OK"},
    {"getDaemonVersion",
     [](Session& s) { return roundTrip<std::string>([&](auto done) { s.client.getDaemonVersion(done); }); }, ".+"},
    {"isExtensionConnected",
     [](Session& s) { return roundTrip<bool>([&](auto done) { s.client.isExtensionConnected(done); }); }, "false"},
    {"getExtensionSyncStatus",
     [](Session& s) {
         // The forms of this row and the next follow isExtensionConnected answering false just
         // before.
         return roundTrip<ExtensionSyncStatus>([&](auto done) { s.client.getExtensionSyncStatus(done); });
     },
     R"("disconnected")"},
    {"getExtensionRuntimeStatus",
     [](Session& s) {
         return roundTrip<ExtensionRuntimeStatus>([&](auto done) { s.client.getExtensionRuntimeStatus(done); });
     },
     R"("unknown")"},
    {"requestExtensionRuntimeRefresh",
     [](Session& s) { return roundTrip<bool>([&](auto done) { s.client.requestExtensionRuntimeRefresh(done); }); },
     "false"},
    {"subscribeToActivity",
     [](Session& s) {
         // An empty filter; pause, resume and unsubscribe follow in this order against this
         // subscription.
         return roundTrip<Nothing>([&](auto done) { s.client.subscribeToActivity({}, s.delegate, done); });
     },
     "done"},
    {"pauseActivityStream",
     [](Session& s) { return roundTrip<Nothing>([&](auto done) { s.client.pauseActivityStream(done); }); }, "done"},
    {"resumeActivityStream",
     [](Session& s) { return roundTrip<Nothing>([&](auto done) { s.client.resumeActivityStream(done); }); }, "done"},
    {"unsubscribeFromActivity",
     [](Session& s) { return roundTrip<Nothing>([&](auto done) { s.client.unsubscribeFromActivity(done); }); },
     "done"},
    {"queryActivity",
     [](Session& s) {
         // Twenty events from offset 0; sizes are matched only as digits, so any stored count
         // passes.
         return roundTrip<ActivityPage>([&](auto done) { s.client.queryActivity({}, 20, 0, done); });
     },
     R"(\d+ events of \d+)"},
    {"getActivityCount",
     [](Session& s) { return roundTrip<std::int64_t>([&](auto done) { s.client.getActivityCount({}, done); }); },
     R"(\d+)"},
    {"clearActivity", [](Session& s) { return roundTrip<Nothing>([&](auto done) { s.client.clearActivity(done); }); },
     "done"},
    {"getStats",
     [](Session& s) {
         return roundTrip<StatsSnapshot>([&](auto done) { s.client.getStats(StatsPeriod::today, done); });
     },
     R"(\{.*"period":"today".*\})"},
    {"getSettings",
     [](Session& s) {
         // Keeps the settings so that updateSettings writes back exactly what was read.
         return roundTrip<AppSettings>([&](auto done) { s.client.getSettings(done); },
                                       [&](const AppSettings& settings) { s.settings = settings; });
     },
     R"(\{.*"untrustedDefaultHandling":"pending_block".*\})"},
    {"getRecoveryInfo",
     [](Session& s) {
         return roundTrip<std::optional<DatabaseRecoveryInfo>>([&](auto done) { s.client.getRecoveryInfo(done); });
     },
     "none"},
    {"acknowledgeRecovery",
     [](Session& s) { return roundTrip<Nothing>([&](auto done) { s.client.acknowledgeRecovery(done); }); }, "done"},
    {"updateSettings",
     [](Session& s) { return roundTrip<Nothing>([&](auto done) { s.client.updateSettings(s.settings, done); }); },
     "done"},
    {"getProfiles",
     [](Session& s) {
         return roundTrip<std::vector<ApplicationProfile>>([&](auto done) { s.client.getProfiles(done); });
     },
     R"(\[.*\])"},
    {"updateProfile",
     [](Session& s) {
         // Sends the profile set up in the test, with its fresh id, name Peer and path tier; the
         // reply must carry that display name.
         return roundTrip<ApplicationProfile>([&](auto done) { s.client.updateProfile(s.profile, done); });
     },
     R"(\{.*"displayName":"Peer".*\})"},
    {"getProfileIDsWithRules",
     [](Session& s) { return roundTrip<std::set<UUID>>([&](auto done) { s.client.getProfileIDsWithRules(done); }); },
     R"(\d+ profiles)"},
    {"findOrCreateProfile",
     [](Session& s) {
         // The reply's profile must be of the path tier.
         return roundTrip<ApplicationProfile>(
             [&](auto done) { s.client.findOrCreateProfile("/srv/peer/absent-tool", done); });
     },
     R"(\{.*"identityTier":"path".*\})"},
    {"getSigningInfo",
     [](Session& s) {
         return roundTrip<SignatureValidationResult>(
             [&](auto done) { s.client.getSigningInfo("/srv/peer/absent-tool", done); });
     },
     R"(\{.*\})"},
    {"migrateRulesIdentity",
     [](Session& s) {
         // The form expects 0 migrated rules.
         return roundTrip<std::int64_t>(
             [&](auto done) { s.client.migrateRulesIdentity(s.profile.id, IdentityTier::teamID, "PEERTEAM02", done); });
     },
     "0"},
};

TEST_F(AppClientE2ETest, EveryTypedOperationRoundTripsInItsReplyForm) {
    ASSERT_TRUE(startDaemon());
    // The effective user's home directory; the test stops if it is not found.
    const auto home = homeDirectoryOfUser(::geteuid());
    ASSERT_TRUE(home);
    const auto client = makeConnection();

    // Fields in declaration order: the first test rule, a placeholder pack id, empty settings, the
    // global profile and the ignoring delegate.
    Session session{*client, *home, makeTestRules(1).front(), UUID::random(), {}, ApplicationProfile::globalProfile(),
                    std::make_shared<IgnoringDelegate>()};
    // A fresh id, with every hash and signing match cleared, leaves the team ID as the rule's
    // identity; addRule's form and the row count at the end look for it.
    session.rule.id = UUID::random();
    session.rule.matchCdhash.reset();
    session.rule.matchBinaryHash.reset();
    session.rule.signingIdMatch.reset();
    session.rule.matchCertificateHash.reset();
    session.rule.matchTeamId = "PEERTEAM01";
    session.rule.processPattern = PathPattern::any();
    session.rule.targetPattern = PathPattern::glob("/srv/peer/*");
    // The global profile with a new id, name and path identity becomes the profile that
    // updateProfile sends.
    session.profile.id = UUID::random();
    session.profile.displayName = "Peer";
    session.profile.identityTier = IdentityTier::path;
    session.profile.identityValue = "/srv/peer/tool";

    // Every row runs in vector order against one session, and a failing row is reported without
    // stopping the rows after it.
    for (const Row& row : everyOperation) {
        const std::string reply = row.call(session);
        // regex_match must cover the whole reply, and the message shows at most 400 characters of
        // it.
        EXPECT_TRUE(std::regex_match(reply, std::regex(row.form)))
            << row.operation << " answered " << reply.substr(0, 400) << "\n  expected " << row.form;
    }
    // Nothing waits any more, and what was added, updated and deleted left
    // no rule behind.
    EXPECT_EQ(client->pendingCallCount(), 0u);
    // The rule added with team ID PEERTEAM01 must be gone after deleteRule.
    EXPECT_EQ(database_.countRows("path_rules", "identity_value = 'PEERTEAM01'"), 0);
    // The Peer profile written by updateProfile must exist exactly once.
    EXPECT_EQ(database_.countRows("application_profiles", "display_name = 'Peer'"), 1);
}

} // namespace
} // namespace pellmark::testing
