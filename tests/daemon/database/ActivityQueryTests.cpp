// Ten thousand events written through the persistence batcher into a real
// database file, then read back a page at a time under every kind of
// filter; pages and counts are checked against a plain C++ model of the
// filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "daemon/ActivityTestSupport.hpp"
#include "daemon/database/ActivityPersistenceBatcher.hpp"
#include "daemon/database/ActivityRepository.hpp"

using namespace pellmark;
using namespace pellmark::testsupport;

namespace {

// Events are one hundredth of a second apart: event i is stamped firstSecond + i*0.01, so all
// 10000 span 100 s.
constexpr int eventCount = 10000;
constexpr double firstSecond = 1741600000;

// Paths containing %, _, a backslash, glob characters and capitals check that prefixes and
// searches are read literally, with case handled as the model says.
const std::vector<std::string> processes = {
    "/usr/bin/ssh",
    "/usr/bin/git",
    "/usr/lib/systemd/systemd-journald",
    "/usr/libexec/tracker-miner-fs-3",
    "/usr/sbin/cron",
    "/lib/systemd/systemd-udevd",
    "/opt/Example.app/Contents/MacOS/Example",
    "/home/alice/bin/100%_tool",
    "/home/alice/bin/back\\slash",
    "/home/alice/bin/star*[x]?",
    "/USR/bin/shouting",
};
const std::vector<std::string> targets = {
    "/home/alice/.ssh/id_ed25519", "/home/alice/.aws/credentials", "/home/Alice/.ssh/config",
    "/etc/shadow",                 "/home/alice/notes_100%.txt",  "/home/alice/SSH-keys/a_b",
    "/home/alice/.ssh/known_hosts",
};
// The order matters: event i gets decisions[(i/5) % 4].
const std::vector<Decision> decisions = {Decision::allow(), Decision::deny(), Decision::deferred(ImmediateAction::allow),
                                         Decision::deferred(ImmediateAction::deny)};

// Dates are compared as whole milliseconds, rounded to nearest, so floating error in i*0.01 cannot
// move an event across a bound.
std::int64_t millis(Date date) { return std::llround(date.timeIntervalSince1970() * 1000); }

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// What the filter lets through, written without SQL.
bool model(const ActivityFilter& f, const ActivityEvent& e, const std::unordered_set<UUID>& alerted) {
    const auto type = rawValue(e.type);
    // `any` in the set switches the operation filter off. Otherwise type 0 counts as read and
    // types 2 to 4 as write; types 1 and 5 match neither, so they pass only without this filter.
    // An empty set lets nothing through.
    if (f.operations && !f.operations->contains(FileOperation::any)) {
        const bool read = f.operations->contains(FileOperation::read) && type == 0;
        const bool write = f.operations->contains(FileOperation::write) && type >= 2 && type <= 4;
        if (!read && !write) return false;
    }
    // Prefixes are plain, case-sensitive byte comparisons, with no wildcard meaning for %, _, *, [
    // or ?.
    if (f.processPathPrefix && !startsWith(e.processPath, *f.processPathPrefix)) return false;
    if (f.targetPathPrefix && !startsWith(e.targetPath, *f.targetPathPrefix)) return false;
    if (f.excludeSystemPaths) {
        // '/usr/libexec/' is listed on its own because it does not begin with '/usr/lib/'.
        for (const char* folder : {"/usr/libexec/", "/usr/lib/", "/usr/sbin/", "/lib/", "/sbin/"}) {
            if (startsWith(e.processPath, folder)) return false;
        }
    }
    if (f.includeDecisions && !f.includeDecisions->contains(e.decision)) return false;
    // Both date bounds are inclusive.
    if (f.startDate && millis(e.timestamp) < millis(*f.startDate)) return false;
    if (f.endDate && millis(e.timestamp) > millis(*f.endDate)) return false;
    if (f.searchQuery) {
        // Search is a case-insensitive substring match over either path; std::tolower in the
        // default locale folds ASCII letters only.
        const std::string query = lowered(*f.searchQuery);
        if (lowered(e.processPath).find(query) == std::string::npos &&
            lowered(e.targetPath).find(query) == std::string::npos) {
            return false;
        }
    }
    // Only events named as the first or latest event of an alert occurrence count.
    if (f.alertHistoryOnly && !alerted.contains(e.id)) return false;
    return true;
}

class ActivityQueryTests : public ::testing::Test {
protected:
    // Runs once for the whole suite; every test shares this database and these model events, and
    // none of them change either.
    static void SetUpTestSuite() {
        shared = new Shared;
        auto batcher = std::make_shared<ActivityPersistenceBatcher>(shared->activity, nullptr, nullptr);
        for (int i = 0; i < eventCount; ++i) {
            const auto n = static_cast<std::size_t>(i);
            // Each property cycles at its own rate: the process changes every event over 11
            // values, the target every 3 events over 7, the type every event over 6, and the
            // decision every 5 events over 4. Together they cut the data in many different ways.
            EventSpec spec{.processPath = processes[n % processes.size()],
                           .targetPath = targets[(n / 3) % targets.size()],
                           .type = *enumFromRaw<ESEventType>(i % 6),
                           .decision = decisions[(n / 5) % decisions.size()],
                           .unixSeconds = firstSecond + i * 0.01};
            // Every fourth event is signed with no team id. Every seventh has no process info,
            // which wins when both hold, as at i = 28.
            if (i % 4 == 0) spec.processInfo = signedBy("org.debian.tool", std::nullopt);
            if (i % 7 == 0) spec.processInfo = std::nullopt;
            shared->events.push_back(makeEvent(spec));
        }
        // Batches of 100, written ten batches at a time.
        for (int i = 0; i < eventCount; i += 100) {
            // Each enqueue carries 100 events and a flush follows every tenth one, so each write
            // holds 1000 events. The last flush finds nothing left, since 10000 is a multiple of
            // 1000.
            batcher->enqueue({shared->events.begin() + i, shared->events.begin() + i + 100});
            if ((i / 100) % 10 == 9) batcher->flush();
        }
        batcher->flush();
        for (auto& event : shared->events) {
            // The store keeps no signer type, so the model copies drop it before whole events are
            // compared.
            if (event.processInfo) event.processInfo->signerType = std::nullopt;
        }
        // Newest first, as the store returns them.
        std::reverse(shared->events.begin(), shared->events.end());

        // Two alert occurrences name four events.
        auto db = shared->database.connection();
        const auto& e = shared->events;
        sql::execute(db, "INSERT INTO alert_groups (id, group_key, rule_reference_key, rule_reference_kind, "
                         "process_identity_kind, process_identity_value, target_pattern, operation, decision, "
                         "first_seen_at, last_seen_at, created_at, updated_at) VALUES ('G', 'k', 'r', 'userRule', "
                         "'path', '/usr/bin/ssh', '**', 'read', 'deny', 0, 0, 0, 0)");
        // These indices count in newest-first order. Only the first and latest ids of each
        // occurrence are marked, so events in between, such as e[11] or e[3001], stay out of the
        // alert history.
        for (const auto& [first, latest] : {std::pair{10, 20}, std::pair{3000, 9999}}) {
            sql::execute(db,
                         "INSERT INTO alert_occurrences (id, alert_group_id, first_activity_event_id, "
                         "latest_activity_event_id, first_seen_at, last_seen_at, created_at, updated_at) "
                         "VALUES (?, 'G', ?, ?, 0, 0, 0, 0)",
                         {UUID::random(), e[first].id, e[latest].id});
            shared->alerted.insert({e[first].id, e[latest].id});
        }
    }
    static void TearDownTestSuite() { delete shared; }

    struct Shared {
        FileDatabase database;
        std::shared_ptr<ActivityRepository> activity = std::make_shared<ActivityRepository>(database.manager);
        std::vector<ActivityEvent> events;
        std::unordered_set<UUID> alerted;
    };
    static Shared* shared;

    // The model keeps the newest-first order of the vector, which is the order the pages must come
    // back in.
    std::vector<UUID> expectedIDs(const ActivityFilter& filter) const {
        std::vector<UUID> ids;
        for (const auto& event : shared->events) {
            if (model(filter, event, shared->alerted)) ids.push_back(event.id);
        }
        return ids;
    }

    // Every page of `pageSize` for the filter, concatenated.
    std::vector<UUID> pagedIDs(const ActivityFilter& filter, std::int64_t pageSize) const {
        std::vector<UUID> ids;
        // Pages until one comes back short, so a total that is a multiple of the page size costs
        // one extra, empty query. With 997 and all 10000 events: ten full pages of 997, then one
        // of 30.
        for (std::int64_t offset = 0;; offset += pageSize) {
            const auto page = shared->activity->query(filter, pageSize, offset);
            EXPECT_LE(static_cast<std::int64_t>(page.size()), pageSize);
            for (const auto& event : page) ids.push_back(event.id);
            if (static_cast<std::int64_t>(page.size()) < pageSize) break;
        }
        return ids;
    }
};

ActivityQueryTests::Shared* ActivityQueryTests::shared = nullptr;

struct FilterCase {
    const char* name;
    std::function<void(ActivityFilter&)> set;
};

// Timestamp of the event created i-th, counted in creation order, not in the reversed vector.
Date at(int index) { return Date::fromUnix(firstSecond + index * 0.01); }

} // namespace

TEST_F(ActivityQueryTests, EveryFilterPagesAndCountsLikeTheModel) {
    using Ops = std::unordered_set<FileOperation>;
    using Decisions = std::unordered_set<Decision>;
    const Decision deferredDeny = Decision::deferred(ImmediateAction::deny);
    // Some cases depend on literal matching. 'prefix taken literally' and 'glob characters taken
    // literally' match nothing, since no path holds '1%' or 's*'. '/usr/BIN/' also matches
    // nothing, because prefixes keep case.
    const FilterCase cases[] = {
        {"nothing", [](ActivityFilter&) {}},
        {"read", [](ActivityFilter& f) { f.operations = Ops{FileOperation::read}; }},
        {"write", [](ActivityFilter& f) { f.operations = Ops{FileOperation::write}; }},
        {"read and write", [](ActivityFilter& f) { f.operations = Ops{FileOperation::read, FileOperation::write}; }},
        {"any with read", [](ActivityFilter& f) { f.operations = Ops{FileOperation::any, FileOperation::read}; }},
        {"process prefix", [](ActivityFilter& f) { f.processPathPrefix = "/usr/bin/"; }},
        {"empty process prefix", [](ActivityFilter& f) { f.processPathPrefix = ""; }},
        {"process prefix in other case", [](ActivityFilter& f) { f.processPathPrefix = "/usr/BIN/"; }},
        {"prefix with % and _", [](ActivityFilter& f) { f.processPathPrefix = "/home/alice/bin/100%_"; }},
        {"prefix taken literally", [](ActivityFilter& f) { f.processPathPrefix = "/home/alice/bin/1%"; }},
        {"prefix with backslash", [](ActivityFilter& f) { f.processPathPrefix = "/home/alice/bin/back\\"; }},
        {"prefix with glob characters", [](ActivityFilter& f) { f.processPathPrefix = "/home/alice/bin/star*[x]?"; }},
        {"glob characters taken literally", [](ActivityFilter& f) { f.processPathPrefix = "/home/alice/bin/s*"; }},
        {"target prefix", [](ActivityFilter& f) { f.targetPathPrefix = "/home/alice/.ssh/"; }},
        {"target prefix in other case", [](ActivityFilter& f) { f.targetPathPrefix = "/home/Alice/"; }},
        {"system paths excluded", [](ActivityFilter& f) { f.excludeSystemPaths = true; }},
        {"one decision", [](ActivityFilter& f) { f.includeDecisions = Decisions{Decision::deny()}; }},
        {"two decisions",
         [&](ActivityFilter& f) { f.includeDecisions = Decisions{Decision::allow(), deferredDeny}; }},
        {"every decision", [&](ActivityFilter& f) { f.includeDecisions = Decisions(decisions.begin(), decisions.end()); }},
        {"dates, both inclusive",
         [](ActivityFilter& f) {
             // From at(2500) to at(7499), both inclusive: exactly 5000 events.
             f.startDate = at(2500);
             f.endDate = at(7499);
         }},
        {"start date only", [](ActivityFilter& f) { f.startDate = at(9000); }},
        {"search", [](ActivityFilter& f) { f.searchQuery = "ssh"; }},
        {"search ignores ASCII case", [](ActivityFilter& f) { f.searchQuery = "SSH"; }},
        {"search with % and _", [](ActivityFilter& f) { f.searchQuery = "100%_"; }},
        {"search with backslash", [](ActivityFilter& f) { f.searchQuery = "k\\s"; }},
        {"alert history", [](ActivityFilter& f) { f.alertHistoryOnly = true; }},
        {"everything at once",
         [&](ActivityFilter& f) {
             f.operations = Ops{FileOperation::read, FileOperation::write};
             f.processPathPrefix = "/";
             f.targetPathPrefix = "/home/alice/";
             f.excludeSystemPaths = true;
             f.includeDecisions = Decisions{Decision::allow(), Decision::deny(), deferredDeny};
             f.startDate = at(1000);
             f.endDate = at(8000);
             f.searchQuery = "a";
         }},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        ActivityFilter filter;
        c.set(filter);
        const std::vector<UUID> expected = expectedIDs(filter);
        EXPECT_EQ(shared->activity->count(filter), static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(pagedIDs(filter, 997), expected);
    }
}

TEST_F(ActivityQueryTests, PagesAreTheSameWithOneDecisionOrSeveral) {
    ActivityFilter two;
    // A filter with several decisions, read at offset 50 with limit 50.
    two.includeDecisions = std::unordered_set<Decision>{Decision::allow(), Decision::deny()};
    const std::vector<UUID> expected = expectedIDs(two);
    // The second page of fifty: the 51st to 100th newest.
    const auto page = shared->activity->query(two, 50, 50);
    ASSERT_EQ(page.size(), 50u);
    for (std::size_t i = 0; i < page.size(); ++i) EXPECT_EQ(page[i].id, expected[50 + i]) << i;
    // The events come back whole.
    const auto first = shared->activity->query(std::nullopt, 1, std::nullopt);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], shared->events[0]);
}

TEST_F(ActivityQueryTests, FiltersThatLetNothingThrough) {
    // Empty sets and an empty search match nothing; these results are checked against the store
    // directly, not through the model.
    const FilterCase cases[] = {
        {"empty operations", [](ActivityFilter& f) { f.operations.emplace(); }},
        {"empty decisions", [](ActivityFilter& f) { f.includeDecisions.emplace(); }},
        {"empty search", [](ActivityFilter& f) { f.searchQuery = ""; }},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        ActivityFilter filter;
        c.set(filter);
        EXPECT_TRUE(shared->activity->query(filter, 10, 0).empty());
        EXPECT_EQ(shared->activity->count(filter), 0);
    }
}

TEST(ActivityQueryEdgeTests, UnreadableRowsAreCountedButNotListedAndAnOffsetNeedsALimit) {
    FileDatabase database;
    ActivityRepository activity(database.manager);
    // A separate fresh database, so the unreadable row cannot disturb the shared suite.
    const auto older = makeEvent({.unixSeconds = 1});
    const auto newer = makeEvent({.unixSeconds = 2});
    activity.insertBatch({older, newer});
    {
        auto db = database.connection();
        // Type 7 is outside the known codes, so this row cannot become an event.
        sql::execute(db, "UPDATE activity_events SET type = 7 WHERE id = ?", {newer.id});
    }
    // count includes the unreadable row, while query leaves it out.
    EXPECT_EQ(activity.count(std::nullopt), 2);
    EXPECT_EQ(activity.query(std::nullopt, std::nullopt, std::nullopt), std::vector{older});
    // With offset 1 and no limit, the result is still only the older event.
    EXPECT_EQ(activity.query(std::nullopt, std::nullopt, 1), std::vector{older});
}
