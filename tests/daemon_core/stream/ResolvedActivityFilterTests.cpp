/*
 * ResolvedActivityFilter is checked here with one table of cases. Each case builds an event from
 * an EventSpec, normalizes its paths, resolves an ActivityFilter and compares admits() with the
 * expected answer. An absent condition sets no limit, while a present empty set or empty search
 * admits nothing.
 */
#include <gtest/gtest.h>

#include "daemon/ActivityTestSupport.hpp"
#include "daemon/stream/ResolvedActivityFilter.hpp"

namespace pellmark {
namespace {

using testsupport::EventSpec;
using testsupport::makeEvent;

// `name` is printed when a case fails, so the failing row can be found in the table.
struct FilterCase {
    const char* name;
    ActivityFilter filter;
    EventSpec event;
    bool admitted;
};

// By default the event is an allowed open, so a case changes only the field it tests.
EventSpec spec(std::string process, std::string target, ESEventType type = ESEventType::authOpen,
               Decision decision = Decision::allow()) {
    EventSpec event;
    event.processPath = std::move(process);
    event.targetPath = std::move(target);
    event.type = type;
    event.decision = decision;
    return event;
}

TEST(ResolvedActivityFilterTests, EachTestAdmitsWhatItShould) {
    using Ops = std::unordered_set<FileOperation>;
    using Decisions = std::unordered_set<Decision>;
    // The open counts as a read. The unlink does not. The suspend-denied event counts as a write.
    const EventSpec open = spec("/home/alice/bin/tool", "/home/alice/.ssh/id_rsa");
    const EventSpec unlink = spec("/home/alice/bin/tool", "/home/alice/x", ESEventType::authUnlink);
    const EventSpec suspend = spec("/home/alice/bin/tool", "/opt/guard", ESEventType::authSuspendDenied);
    // The table also shows the following rules. Excluding system paths refuses an event when
    // either the process or the target lies under /usr, but not /usr itself nor /var/tmp. Prefixes
    // match as plain case-sensitive string prefixes. A deferred deny is a different decision from
    // deny. Search ignores case and looks at both paths. Dates in the past do not hold the event
    // back.
    const FilterCase cases[] = {
        {"no conditions", {}, open, true},
        {"empty operations", {.operations = Ops{}}, open, false},
        {"any operation", {.operations = Ops{FileOperation::any}}, unlink, true},
        {"read admits open", {.operations = Ops{FileOperation::read}}, open, true},
        {"read refuses unlink", {.operations = Ops{FileOperation::read}}, unlink, false},
        {"write admits suspend", {.operations = Ops{FileOperation::write}}, suspend, true},
        {"system process", {.excludeSystemPaths = true}, spec("/usr/bin/ssh", "/home/x/.ssh/id_rsa"), false},
        {"system target", {.excludeSystemPaths = true}, spec("/home/a/tool", "/usr/local/x"), false},
        {"tmp is no system path", {.excludeSystemPaths = true}, spec("/home/a/tool", "/var/tmp/x"), true},
        {"/usr without slash", {.excludeSystemPaths = true}, spec("/home/a/tool", "/usr"), true},
        {"process prefix, no boundary", {.processPathPrefix = "/home/al"}, open, true},
        {"process prefix is case-sensitive", {.processPathPrefix = "/home/Alice"}, open, false},
        {"target prefix", {.targetPathPrefix = "/home/alice/.ssh/"}, open, true},
        {"decomposed prefix", {.targetPathPrefix = "/home/caf\x65\xcc\x81"}, spec("/p", "/home/caf\xc3\xa9/x"), true},
        {"empty decisions", {.includeDecisions = Decisions{}}, open, false},
        {"deny refuses deferred deny",
         {.includeDecisions = Decisions{Decision::deny()}},
         spec("/p", "/t", ESEventType::authOpen, Decision::deferred(ImmediateAction::deny)),
         false},
        {"deferred deny admitted",
         {.includeDecisions = Decisions{Decision::deferred(ImmediateAction::deny)}},
         spec("/p", "/t", ESEventType::authOpen, Decision::deferred(ImmediateAction::deny)),
         true},
        {"empty search", {.searchQuery = ""}, open, false},
        {"search folds case", {.searchQuery = "SSH"}, open, true},
        {"search looks at the process", {.searchQuery = "TOOL"}, open, true},
        {"search misses", {.searchQuery = "gnupg"}, open, false},
        {"past dates hold nothing back",
         {.startDate = Date::fromUnix(0), .endDate = Date::fromUnix(10)},
         open,
         true},
        {"alert history only", {.alertHistoryOnly = true}, open, false},
    };
    for (const FilterCase& c : cases) {
        // Paths are normalized before the check, so the prefix cases see events as they look after
        // normalization.
        const ActivityEvent event = makeEvent(c.event).withNormalizedPaths();
        EXPECT_EQ(ResolvedActivityFilter::resolve(c.filter).admits(event), c.admitted) << c.name;
    }
}

} // namespace
} // namespace pellmark
