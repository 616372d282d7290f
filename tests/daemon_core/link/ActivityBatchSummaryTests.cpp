// How one batch folds for the daily statistics (one count per day, process,
// event type and decision) and for the per-application observations (one
// entry per identity, carrying its first event's process and signature).
#include <gtest/gtest.h>

#include "daemon/ActivityBatchSummary.hpp"
#include "daemon/ActivityTestSupport.hpp"
#include "support/ScopedTimeZone.hpp"

using namespace pellmark;
using namespace pellmark::testsupport;

namespace {

// 2025-03-10 11:46:40 in EET-2; that local day began at 1741557600.
constexpr double morning = 1741600000;
// nextDay is exactly 86400 seconds after morning, so under the fixed-offset zone the tests set, it
// falls in the local day starting at dayStart + 86400.
constexpr std::int64_t dayStart = 1741557600;
constexpr double nextDay = morning + 86400;

// Only signer class, signing ID and team vary between descriptions; pid 7 and ppid 1 are the same
// for all of them.
ProcessInfo infoOf(std::optional<SignerType> signer, std::optional<std::string> signingId,
                   std::optional<std::string> teamId) {
    return ProcessInfo{.pid = 7, .ppid = 1, .signingId = std::move(signingId), .teamId = std::move(teamId),
                       .signerType = signer};
}

// Builds the statistics key from a process, day, technical type name and decision, as the expected
// lists spell them out.
AggKey keyOf(const std::string& process, std::int64_t day, const char* type, Decision decision) {
    return AggKey{.statsKey = StatsKey{.date = day, .processPath = process, .eventType = type}, .decision = decision};
}

// Copies the counts in iteration order, so each expected list also pins the order in which counts
// come out.
std::vector<std::pair<AggKey, std::int64_t>> listed(const StatisticsCounts& counts) {
    return {counts.begin(), counts.end()};
}

TEST(StatisticsCountsTest, FoldsABatchIntoOneCountPerKey) {
    // A fixed zone makes local-day boundaries the same on every machine, so dayStart holds.
    const pellmark::testing::ScopedTimeZone zone("EET-2");
    // The cases cover an empty batch, a split across two days, one key per decision with repeats
    // summed, and each type under its technical name. They also cover an empty process path being
    // dropped while a blank one is kept as is, and a bundled program keyed by its full executable
    // path rather than its bundle.
    const struct Case {
        const char* name;
        std::vector<EventSpec> events;
        std::vector<std::pair<AggKey, std::int64_t>> expected;
    } cases[] = {
        {"an empty batch", {}, {}},
        {"one process, type and decision on two local days",
         {{.unixSeconds = morning}, {.unixSeconds = nextDay}},
         {{keyOf("/usr/bin/ssh", dayStart, "AUTH_OPEN", Decision::allow()), 1},
          {keyOf("/usr/bin/ssh", dayStart + 86400, "AUTH_OPEN", Decision::allow()), 1}}},
        {"each decision its own key, repeats counted",
         {{.decision = Decision::allow()},
          {.decision = Decision::deny()},
          {.decision = Decision::deferred(ImmediateAction::allow)},
          {.decision = Decision::deferred(ImmediateAction::deny)},
          {.decision = Decision::allow()}},
         {{keyOf("/usr/bin/ssh", dayStart, "AUTH_OPEN", Decision::allow()), 2},
          {keyOf("/usr/bin/ssh", dayStart, "AUTH_OPEN", Decision::deny()), 1},
          {keyOf("/usr/bin/ssh", dayStart, "AUTH_OPEN", Decision::deferred(ImmediateAction::allow)), 1},
          {keyOf("/usr/bin/ssh", dayStart, "AUTH_OPEN", Decision::deferred(ImmediateAction::deny)), 1}}},
        {"every event type under its technical name",
         {{.type = ESEventType::authSuspendDenied},
          {.type = ESEventType::authUnlink},
          {.type = ESEventType::authRename},
          {.type = ESEventType::authExec},
          {.type = ESEventType::notifyWrite}},
         {{keyOf("/usr/bin/ssh", dayStart, "AUTH_PROC_SUSPEND_DENIED", Decision::allow()), 1},
          {keyOf("/usr/bin/ssh", dayStart, "AUTH_UNLINK", Decision::allow()), 1},
          {keyOf("/usr/bin/ssh", dayStart, "AUTH_RENAME", Decision::allow()), 1},
          {keyOf("/usr/bin/ssh", dayStart, "AUTH_EXEC", Decision::allow()), 1},
          {keyOf("/usr/bin/ssh", dayStart, "NOTIFY_WRITE", Decision::allow()), 1}}},
        {"no process path: not counted; blanks: counted as they are",
         {{.processPath = ""}, {.processPath = "   "}},
         {{keyOf("   ", dayStart, "AUTH_OPEN", Decision::allow()), 1}}},
        {"the full executable path, also inside a bundle",
         {{.processPath = "/opt/Tool.app/Contents/MacOS/tool"}},
         {{keyOf("/opt/Tool.app/Contents/MacOS/tool", dayStart, "AUTH_OPEN", Decision::allow()), 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ActivityEvent> events;
        for (EventSpec spec : c.events) events.push_back(makeEvent(spec));
        EXPECT_EQ(listed(statisticsCounts(events)), c.expected);
    }
}

// A flattened application entry: the identity key, decisions without their times, and the first
// event's process path and signature, so each case can be written as one value.
struct Observed {
    IdentityTier tier;
    std::string value;
    std::vector<Decision> decisions;
    std::string processPath;
    std::optional<SignatureValidationResult> signature;
};

std::vector<Observed> observed(const std::vector<ActivityEvent>& events) {
    std::vector<Observed> result;
    for (const auto& [key, entry] : applicationEntries(events)) {
        std::vector<Decision> decisions;
        // Drops each decision's timestamp; EachDecisionKeepsItsOwnTime checks those separately.
        for (const auto& [decision, timestamp] : entry.decisions) decisions.push_back(decision);
        result.push_back({key.tier, key.value, decisions, entry.processPath, entry.observedSignatureResult});
    }
    return result;
}

bool operator==(const Observed& a, const Observed& b) {
    return a.tier == b.tier && a.value == b.value && a.decisions == b.decisions && a.processPath == b.processPath &&
           a.signature == b.signature;
}

// Lets gtest print an Observed in failure messages.
void PrintTo(const Observed& o, std::ostream* out) {
    *out << rawValue(o.tier) << " " << o.value << " (" << o.decisions.size() << " decisions) " << o.processPath
         << (o.signature ? " with signature" : "");
}

TEST(ApplicationEntriesTest, ObservesEachEventUnderTheIdentityItsSignatureVouchesFor) {
    const std::string tool = "/opt/Tool.app/Contents/MacOS/tool";
    const std::string helper = "/opt/Tool.app/Contents/Helpers/helper";
    const auto developer = infoOf(SignerType::developerID, "com.example.tool", "TEAM123456");
    const auto developerHelper = infoOf(SignerType::developerID, "com.example.helper", "TEAM123456");
    const auto adHoc = infoOf(SignerType::adHoc, "com.example.adhoc", std::nullopt);
    const auto unsignedWithTeam = infoOf(SignerType::unsigned_, "com.example.claimed", "TEAMCLAIMS");
    // The identity follows the signer class. A developer signature, or any team ID even on an
    // unsigned program, gives the team tier. An ad-hoc signature gives the path tier with the
    // enclosing .app bundle, not its signing ID. No signer class gives the signing ID as it
    // stands. No process description gives the bundle path, or the program path when the program
    // is outside a bundle.
    const auto unclassified = infoOf(std::nullopt, "com.example.unclassified", std::nullopt);
    // The kept signature also follows the signer class: a valid result carrying the described
    // identity, an ad-hoc or unsigned result, or none when there is no class or no description.
    const auto validDeveloper = SignatureValidationResult::valid(
        SignatureInfo{.signingId = "com.example.tool", .teamId = "TEAM123456", .signerType = SignerType::developerID});
    const struct Case {
        const char* name;
        std::vector<EventSpec> events;
        std::vector<Observed> expected;
    } cases[] = {
        {"an empty batch", {}, {}},
        {"developer-signed: its team",
         {{.processPath = tool, .processInfo = developer}},
         {{IdentityTier::teamID, "TEAM123456", {Decision::allow()}, tool, validDeveloper}}},
        {"ad-hoc with a signing identifier: its bundle, not the identifier anyone may choose",
         {{.processPath = tool, .processInfo = adHoc}},
         {{IdentityTier::path, "/opt/Tool.app", {Decision::allow()}, tool, SignatureValidationResult::adHocSigned()}}},
        {"unsigned: a team identifier still counts",
         {{.processPath = "/usr/local/bin/x", .processInfo = unsignedWithTeam}},
         {{IdentityTier::teamID, "TEAMCLAIMS", {Decision::allow()}, "/usr/local/bin/x",
           SignatureValidationResult::unsigned_()}}},
        {"no signer class: the signing identifier as it stands",
         {{.processPath = "/usr/bin/u", .processInfo = unclassified}},
         {{IdentityTier::signingID, "com.example.unclassified", {Decision::allow()}, "/usr/bin/u", std::nullopt}}},
        {"no process description: the bundle path, no signature",
         {{.processPath = tool, .processInfo = std::nullopt}},
         {{IdentityTier::path, "/opt/Tool.app", {Decision::allow()}, tool, std::nullopt}}},
        {"a program outside any bundle stands for itself",
         {{.processPath = "/usr/bin/ssh", .processInfo = std::nullopt}},
         {{IdentityTier::path, "/usr/bin/ssh", {Decision::allow()}, "/usr/bin/ssh", std::nullopt}}},
        {"two programs of one team: one entry with the first one's path and signature, decisions in order",
         {{.processPath = tool, .decision = Decision::deny(), .processInfo = developer},
          {.processPath = helper, .decision = Decision::allow(), .processInfo = developerHelper},
          {.processPath = tool, .decision = Decision::deferred(ImmediateAction::deny), .processInfo = developer}},
         {{IdentityTier::teamID,
           "TEAM123456",
           {Decision::deny(), Decision::allow(), Decision::deferred(ImmediateAction::deny)},
           tool,
           validDeveloper}}},
        {"no process path, or one of blanks: not observed",
         {{.processPath = "", .processInfo = std::nullopt}, {.processPath = "   ", .processInfo = std::nullopt}},
         {}},
    };
    // Unlike the statistics fold, a blank process path is not observed here. Two programs of one
    // team share one entry that keeps the first event's path and signature, with decisions in
    // batch order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ActivityEvent> events;
        for (EventSpec spec : c.events) events.push_back(makeEvent(spec));
        EXPECT_EQ(observed(events), c.expected);
    }
}

// Two events of one identity a day apart still make a single entry, and each decision keeps its
// own event's timestamp, in batch order.
TEST(ApplicationEntriesTest, EachDecisionKeepsItsOwnTime) {
    const auto first = makeEvent({.unixSeconds = morning});
    const auto second = makeEvent({.decision = Decision::deny(), .unixSeconds = nextDay});
    const auto entries = applicationEntries({first, second});
    ASSERT_EQ(entries.size(), 1u);
    const std::vector<std::pair<Decision, Date>> expected{{Decision::allow(), first.timestamp},
                                                          {Decision::deny(), second.timestamp}};
    EXPECT_EQ(entries.begin()->second.decisions, expected);
}

} // namespace
