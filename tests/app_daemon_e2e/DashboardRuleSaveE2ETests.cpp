// Rules the dashboard builds from a process's pending events, saved through
// the real daemon and pushed to the real extension on the kernel simulator:
// the extension then refuses that process the files the rules name, and
// only them. The events come the whole way too: the simulated kernel asks,
// the extension answers and reports, the daemon stores and streams, and the
// dashboard groups them by process.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/dashboard/BulkDecisionPatternBuilder.hpp"
#include "app_daemon_e2e/DashboardE2EFixture.hpp"
#include "core/policy/AppSettings.hpp"
#include "extension_e2e/ExtensionE2ESupport.hpp"
#include "xpc/rules/CompiledRule.hpp"

namespace pellmark::testing {
namespace {

using namespace std::chrono_literals;
namespace Builder = BulkDecisionPatternBuilder;

// Unsigned programs, so the extension knows them by their paths only, as
// the daemon, finding no signature on a file there, does too. (The
// simulator's signed programs carry made-up signatures that no file on disk
// has: the daemon's profile for such a path changes from the path to the
// observed team once it has seen the program's activity, and the same rule
// saved again then becomes another rule.)
const std::string tool = "/opt/e2e/tool";
// Another program, which the tool's rules must spare.
const std::string bystander = "/opt/e2e/bystander";

class DashboardRuleSaveE2ETest : public DashboardE2ETest {
protected:
    // The daemon, set to allow what no rule decides for unsigned programs
    // and leave it to the user, so that a rule that denies shows; the
    // dashboard's first load; then the extension, once its kernel client
    // is subscribed, which it is after the daemon's first rule set came in.
    // Between the client's creation and its subscription the simulated
    // kernel allows opens by itself ("by=notSubscribed"), as a kernel does
    // not ask about events nobody subscribed to: such an open leaves no
    // activity, so only the handler's own answer to the probe will do.
    void startAll() {
        ASSERT_TRUE(startDaemon());
        createModel(makeConnection());
        auto settings = AppSettings::defaults();
        settings.untrustedDefaultHandling = DefaultHandling::pendingAllow;
        const auto updated = await<Nothing>([&](auto done) { client->updateSettings(settings, done); });
        ASSERT_TRUE(updated.hasValue()) << failureText(updated.error());
        onMain([&] { model->loadInitialData(); });
        ASSERT_TRUE(eventuallyOnMain([&] { return model->isInitialLoadComplete(); }));
        extension_.emplace();
        const auto handled = [&] { return open("/opt/e2e/probe", root_.path() + "/probe").ends_with(" by=handler"); };
        ASSERT_TRUE(eventually(handled, waitLimit, 50ms));
    }

    // What the simulated kernel was answered for the unsigned program
    // `process` opening `target` ("allow cache=1 form=flags by=handler");
    // "no-client" before the extension made its kernel client, empty when
    // nothing came in time.
    std::string open(const std::string& process, const std::string& target) {
        const std::string id = "o" + std::to_string(++opens_);
        extension_->send("open " + id + " " + process + " " + target);
        for (;;) {
            const std::string line = extension_->lineStartingWith("");
            if (line.empty() || line == "no-client " + id) return line.empty() ? "" : "no-client";
            if (line.starts_with("answer " + id + " ")) return line.substr(8 + id.size());
        }
    }
    // Whether the extension comes to refuse `process` the file: the daemon
    // pushes a saved rule after it answered the save.
    bool comesToDeny(const std::string& process, const std::string& target) {
        return eventually([&] { return open(process, target).starts_with("deny"); }, waitLimit, 50ms);
    }

    // The tool opens every file once; returns its events once the dashboard
    // holds them all, each answered with an allow left to the user.
    std::vector<ActivityEvent> pendingEventsOfTool(const std::vector<std::string>& files) {
        for (const auto& file : files) {
            // Only an answer of the handler comes with an event.
            const std::string answer = open(tool, file);
            EXPECT_TRUE(answer.starts_with("allow") && answer.ends_with(" by=handler")) << file << ": " << answer;
        }
        const auto held = [&] {
            const auto group = model->groupCache().group(tool);
            return group ? group->events() : std::vector<ActivityEvent>{};
        };
        EXPECT_TRUE(eventuallyOnMain([&] { return held().size() == files.size(); }));
        const auto events = onMain(held);
        for (const auto& event : events) EXPECT_EQ(event.decision, Decision::deferred(ImmediateAction::allow));
        return events;
    }

    // A deny rule for each pattern, as the bulk decision saves them.
    static std::vector<Rule> denyRules(const std::vector<AccessPattern>& patterns) {
        std::vector<Rule> rules;
        for (const auto& pattern : patterns) {
            rules.push_back(pattern.makeUserRule(Builder::targetPattern(pattern), Decision::deny()));
        }
        return rules;
    }

    DashboardBulkRuleSaveOutcome save(std::vector<Rule> rules) {
        std::optional<DashboardBulkRuleSaveOutcome> outcome;
        onMain([&] {
            model->createRulesBatch(std::move(rules), [&](DashboardBulkRuleSaveOutcome o) { outcome = o; });
        });
        if (!eventuallyOnMain([&] { return outcome.has_value(); })) throw std::runtime_error("the save never ended");
        return *outcome;
    }

    // The stored rule whose target the pattern's rule has.
    std::optional<Rule> storedRuleFor(const AccessPattern& pattern) {
        const auto stored = await<std::vector<Rule>>([&](auto done) { client->getRules(done); });
        if (!stored.hasValue()) throw std::runtime_error(failureText(stored.error()));
        for (const auto& rule : stored.value()) {
            if (rule.targetPattern == Builder::targetPattern(pattern)) return rule;
        }
        return std::nullopt;
    }

    // Declared after the daemon: the extension ends first.
    std::optional<SimulatedExtension> extension_;
    int opens_ = 0;
};

// Whether the extension's matcher finds the stored rule applies to the
// event's access, taking the process as the extension described it there.
bool covers(const Rule& stored, const ActivityEvent& event) {
    EvaluationContext context{.processPath = event.processPath, .targetPath = event.targetPath};
    if (event.processInfo) {
        context.signingId = event.processInfo->signingId;
        context.teamId = event.processInfo->teamId;
    }
    return CompiledRule::compile(stored).match(context) == MatchOutcome::match;
}

bool targetMatches(const Rule& stored, const std::string& path) {
    return CompiledRule::compile(stored).matchTarget(path) == MatchOutcome::match;
}

TEST_F(DashboardRuleSaveE2ETest, BulkRulesSavedInOneBatchMakeTheExtensionDenyTheirFilesToThatProcessOnly) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    const std::string guarded = guarded_;
    const auto events = pendingEventsOfTool(
        {guarded + "/reports/q1", guarded + "/reports/q2", guarded + "/keys/id", guarded + "/notes.txt"});
    ASSERT_EQ(events.size(), 4u);
    const auto patterns = Builder::patterns(events);
    ASSERT_EQ(patterns.size(), 3u);
    EXPECT_EQ(patterns[0].pathGlob, guarded + "/reports/**");
    const auto rules = denyRules(patterns);

    // One of them saved before: the batch merges its copy into it.
    ASSERT_EQ(save({rules[0]}).createdCount, 1);
    const int announcedBefore = onMain([&] { return announced; });
    Rule again = rules[0];
    again.id = UUID::random();
    EXPECT_EQ(save({again, rules[1], rules[2]}), (DashboardBulkRuleSaveOutcome{3, 2, 1, std::nullopt}));
    EXPECT_EQ(onMain([&] { return announced; }), announcedBefore + 1);

    for (const auto& pattern : patterns) {
        SCOPED_TRACE(pattern.pathGlob);
        // What is stored names the tool by what the extension recorded of it.
        const auto stored = storedRuleFor(pattern);
        ASSERT_TRUE(stored.has_value());
        for (const auto& event : events) {
            if (std::ranges::find(pattern.samplePaths, event.targetPath) == pattern.samplePaths.end()) continue;
            EXPECT_TRUE(covers(*stored, event)) << event.targetPath;
        }
        for (const auto& file : pattern.samplePaths) {
            EXPECT_TRUE(comesToDeny(tool, file)) << file;
            EXPECT_TRUE(open(bystander, file).starts_with("allow")) << file;
        }
    }
}

TEST_F(DashboardRuleSaveE2ETest, BulkRulesFromAHomeFolderAreStoredAbsoluteAndMatchTheirFilesLiterally) {
    ASSERT_NO_FATAL_FAILURE(startAll());
    // A folder standing in for the user's home, with names that hold
    // wildcard characters.
    const std::string home = root_.path() + "/home";
    const std::vector<std::string> files{home + "/Documents/Taxes/2023.pdf", home + "/Documents/Taxes/2024.pdf",
                                         home + "/notes.txt", home + "/odd[1]", home + "/*"};
    const auto patterns = Builder::patterns(pendingEventsOfTool(files), home);
    ASSERT_EQ(patterns.size(), 4u);
    EXPECT_EQ(Builder::displayGlob(patterns[0], home), "~/Documents/Taxes/**");
    EXPECT_EQ(save(denyRules(patterns)), (DashboardBulkRuleSaveOutcome{4, 4, 0, std::nullopt}));

    for (const auto& pattern : patterns) {
        SCOPED_TRACE(pattern.pathGlob);
        const auto stored = storedRuleFor(pattern);
        ASSERT_TRUE(stored.has_value());
        const std::string& target = stored->targetPattern.pattern();
        EXPECT_TRUE(target.starts_with(home) || target.starts_with("^/")) << target;
        EXPECT_EQ(target.find('~'), std::string::npos) << target;
        for (const auto& file : pattern.samplePaths) EXPECT_TRUE(targetMatches(*stored, file)) << file;
        // Names taken literally: neither "odd[1]" nor "*" reaches "odd1".
        EXPECT_FALSE(targetMatches(*stored, home + "/odd1"));
    }
    for (const auto& file : files) EXPECT_TRUE(comesToDeny(tool, file)) << file;
    EXPECT_TRUE(open(tool, home + "/odd1").starts_with("allow"));
}

} // namespace
} // namespace pellmark::testing
