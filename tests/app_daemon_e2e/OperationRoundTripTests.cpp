// Every typed operation of the client against the real daemon over its
// real socket, in the interface's order, each with the reply form it must
// come back in: the value as the client decoded it, "none", "done", or the
// daemon's error with its code and reason. Forms are plain text in which
// "…" stands for any run of characters: a regular expression would recurse
// once per character of a long reply and overflow a sanitizer's stack.
#include <gtest/gtest.h>

#include <set>

#include "app_daemon_e2e/AppClientFixture.hpp"
#include "platform/system/UserAccounts.hpp"
#include "xpc_link/LinkTestData.hpp"

namespace pellmark::testing {
namespace {

std::string shown(const Nothing&) { return "done"; }
std::string shown(bool value) { return value ? "true" : "false"; }
std::string shown(std::int64_t value) { return "int " + std::to_string(value); }
std::string shown(const std::string& value) { return '"' + value + '"'; }
std::string shown(const ActivityPage& page) {
    return std::to_string(page.events.size()) + " events of " + std::to_string(page.totalCount);
}
std::string shown(const std::set<UUID>& ids) { return std::to_string(ids.size()) + " profiles"; }
template <class T>
std::string shown(const T& value) {
    return json::encode(value);
}
template <class T>
std::string shown(const std::optional<T>& value) {
    return value ? shown(*value) : "none";
}

// What the rows share: the rule, pack and profile that later rows change.
struct Session {
    AppDaemonConnection& client;
    std::string home;
    Rule rule;
    UUID packID = UUID::random();
    AppSettings settings;
    ApplicationProfile profile;
    std::shared_ptr<ActivityStreamDelegate> delegate;
};

// The operation's reply as text.
template <class T, class Keep = std::nullptr_t>
std::string roundTrip(const std::function<void(DaemonCompletion<T>)>& start, Keep keep = nullptr) {
    const AsyncResult<T> result = await<T>(start);
    if (!result.hasValue()) return failureText(result.error());
    if constexpr (!std::is_same_v<Keep, std::nullptr_t>) keep(result.value());
    return shown(result.value());
}

class IgnoringDelegate final : public ActivityStreamDelegate {
public:
    void didReceiveActivityBatch(const std::vector<ActivityEvent>&) override {}
    void didReceivePatternBatch(const std::vector<AccessPattern>&) override {}
    void streamPaused(const std::string&) override {}
    void streamResumed() override {}
};

// Whether `text` is `form` with each "…" standing for any run of
// characters (none included). The literal pieces are found leftmost, in
// order, which decides the match for such forms without backtracking.
bool fitsForm(std::string_view text, std::string_view form) {
    static constexpr std::string_view any = "…";
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t next = form.find(any, start);
        pieces.push_back(form.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
        if (next == std::string_view::npos) break;
        start = next + any.size();
    }
    if (pieces.size() == 1) return text == form;
    const std::string_view first = pieces.front();
    const std::string_view last = pieces.back();
    if (text.size() < first.size() + last.size() || !text.starts_with(first) || !text.ends_with(last)) return false;
    const std::size_t end = text.size() - last.size();
    std::size_t at = first.size();
    for (std::size_t index = 1; index + 1 < pieces.size(); ++index) {
        const std::size_t found = text.find(pieces[index], at);
        if (found == std::string_view::npos || found + pieces[index].size() > end) return false;
        at = found + pieces[index].size();
    }
    return true;
}

struct Row {
    std::string operation;
    std::function<std::string(Session&)> call;
    // The reply as text; "…" is any run of characters.
    std::string form;
};

const UUID unknown = UUID::random();

// In the interface's order; later rows use what earlier ones made.
const std::vector<Row> everyOperation{
    {"getRules", [](Session& s) { return roundTrip<std::vector<Rule>>([&](auto done) { s.client.getRules(done); }); },
     "[…]"},
    {"getEffectivePolicy",
     [](Session& s) {
         return roundTrip<std::vector<EffectivePolicyEntry>>([&](auto done) { s.client.getEffectivePolicy(done); });
     },
     "[…]"},
    {"explainEffectivePolicy",
     [](Session& s) {
         return roundTrip<EffectivePolicyExplanation>(
             [&](auto done) { s.client.explainEffectivePolicy(makeActivityEvent(0), done); });
     },
     "{…Decision Explanation…}"},
    {"getAlertDetail",
     [](Session& s) {
         return roundTrip<std::optional<AlertDetail>>([&](auto done) { s.client.getAlertDetail(unknown, done); });
     },
     "none"},
    {"getAlertSuppressions",
     [](Session& s) {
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
     R"({"created":…"PEERTEAM01"…})"},
    {"addRules",
     [](Session& s) { return roundTrip<std::vector<AddRuleResult>>([&](auto done) { s.client.addRules({}, done); }); },
     "[]"},
    {"updateRule",
     [](Session& s) {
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
     "[…]"},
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
                 s.client.applyProtectionPack({"netrc", s.home + "/.netrc", AppliedProtectionPackSource::setup}, done);
             },
             [&](const AppliedProtectionPack& pack) { s.packID = pack.id; });
     },
     R"({…"packID":"netrc"…})"},
    {"removeProtectionPack",
     [](Session& s) { return roundTrip<bool>([&](auto done) { s.client.removeProtectionPack(s.packID, done); }); },
     "true"},
    {"ping", [](Session& s) { return roundTrip<std::string>([&](auto done) { s.client.ping(done); }); },
     R"("PellmarkDaemon v1.0.0 - OK")"},
    {"getDaemonVersion",
     [](Session& s) { return roundTrip<std::string>([&](auto done) { s.client.getDaemonVersion(done); }); }, R"("…")"},
    {"isExtensionConnected",
     [](Session& s) { return roundTrip<bool>([&](auto done) { s.client.isExtensionConnected(done); }); }, "false"},
    {"getExtensionSyncStatus",
     [](Session& s) {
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
         return roundTrip<ActivityPage>([&](auto done) { s.client.queryActivity({}, 20, 0, done); });
     },
     "… events of …"},
    {"getActivityCount",
     [](Session& s) { return roundTrip<std::int64_t>([&](auto done) { s.client.getActivityCount({}, done); }); },
     "int …"},
    {"clearActivity", [](Session& s) { return roundTrip<Nothing>([&](auto done) { s.client.clearActivity(done); }); },
     "done"},
    {"getStats",
     [](Session& s) {
         return roundTrip<StatsSnapshot>([&](auto done) { s.client.getStats(StatsPeriod::today, done); });
     },
     R"({…"period":"today"…})"},
    {"getSettings",
     [](Session& s) {
         return roundTrip<AppSettings>([&](auto done) { s.client.getSettings(done); },
                                       [&](const AppSettings& settings) { s.settings = settings; });
     },
     R"({…"untrustedDefaultHandling":"pending_block"…})"},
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
     "[…]"},
    {"updateProfile",
     [](Session& s) {
         return roundTrip<ApplicationProfile>([&](auto done) { s.client.updateProfile(s.profile, done); });
     },
     R"({…"displayName":"Peer"…})"},
    {"getProfileIDsWithRules",
     [](Session& s) { return roundTrip<std::set<UUID>>([&](auto done) { s.client.getProfileIDsWithRules(done); }); },
     "… profiles"},
    {"findOrCreateProfile",
     [](Session& s) {
         return roundTrip<ApplicationProfile>(
             [&](auto done) { s.client.findOrCreateProfile("/srv/peer/absent-tool", done); });
     },
     R"({…"identityTier":"path"…})"},
    {"getSigningInfo",
     [](Session& s) {
         return roundTrip<SignatureValidationResult>(
             [&](auto done) { s.client.getSigningInfo("/srv/peer/absent-tool", done); });
     },
     "{…}"},
    {"migrateRulesIdentity",
     [](Session& s) {
         return roundTrip<std::int64_t>(
             [&](auto done) { s.client.migrateRulesIdentity(s.profile.id, IdentityTier::teamID, "PEERTEAM02", done); });
     },
     "int 0"},
};

TEST(ReplyFormTest, TheEllipsisStandsForAnyRunAndTheRestIsLiteral) {
    const struct {
        std::string text;
        std::string form;
        bool fits;
    } cases[]{
        {"int 0", "int 0", true},       {"int 00", "int 0", false},   {"[]", "[…]", true},
        {"[1,[2]]", "[…]", true},       {"x[]", "[…]", false},        {"[]x", "[…]", false},
        {"ab", "a…b…b", false},         {"abb", "a…b…b", true},       {R"({"a":1})", R"({…"b"…})", false},
        {"error 1: x", "int …", false}, {"a.b", "a.b", true},         {"axb", "a.b", false},
    };
    for (const auto& example : cases) {
        EXPECT_EQ(fitsForm(example.text, example.form), example.fits) << example.text << " ~ " << example.form;
    }
}

TEST_F(AppClientE2ETest, EveryTypedOperationRoundTripsInItsReplyForm) {
    ASSERT_TRUE(startDaemon());
    const auto home = homeDirectoryOfUser(::geteuid());
    ASSERT_TRUE(home);
    const auto client = makeConnection();
    ASSERT_TRUE(firstAnswer(*client));

    Session session{*client, *home, makeTestRules(1).front(), UUID::random(), {}, ApplicationProfile::globalProfile(),
                    std::make_shared<IgnoringDelegate>()};
    session.rule.id = UUID::random();
    session.rule.matchCdhash.reset();
    session.rule.matchBinaryHash.reset();
    session.rule.signingIdMatch.reset();
    session.rule.matchCertificateHash.reset();
    session.rule.matchTeamId = "PEERTEAM01";
    session.rule.processPattern = PathPattern::any();
    session.rule.targetPattern = PathPattern::glob("/srv/peer/*");
    session.profile.id = UUID::random();
    session.profile.displayName = "Peer";
    session.profile.identityTier = IdentityTier::path;
    session.profile.identityValue = "/srv/peer/tool";

    for (const Row& row : everyOperation) {
        const std::string reply = row.call(session);
        EXPECT_TRUE(fitsForm(reply, row.form))
            << row.operation << " answered " << reply.substr(0, 400) << "\n  expected " << row.form;
    }
    // Nothing waits any more, and what was added, updated and deleted left
    // no rule behind.
    EXPECT_EQ(client->pendingCallCount(), 0u);
    EXPECT_EQ(database_.countRows("path_rules", "identity_value = 'PEERTEAM01'"), 0);
    EXPECT_EQ(database_.countRows("application_profiles", "display_name = 'Peer'"), 1);
}

} // namespace
} // namespace pellmark::testing
