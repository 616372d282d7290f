// The selected row, the decision picked for it, and single rules handed to
// the dashboard: each saved rule is announced on rulesDidChange, the rules
// are read again for the figures, and the activity reloads so the rows show
// what the rule now decides.
#include "app/dashboard/DashboardViewModel.hpp"

#include "app/dashboard/LiteralPathPattern.hpp"
#include "app/dashboard/ProfileBinding.hpp"
#include "foundation/concurrency/ExceptionText.hpp"

namespace pellmark {

namespace {

// Returns the text after the last slash, or the whole string when there is none: "/usr/bin/git"
// gives "git", and "/tmp/" gives an empty name. It only shortens the error message.
std::string lastPathComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every other decision, deferred ones included, is logged as "pending".
std::string_view decisionWord(Decision decision) {
    if (decision == Decision::allow()) return "allow";
    if (decision == Decision::deny()) return "deny";
    return "pending";
}

// Recorded paths stay literal: a file named `*` must not become a wildcard.
Rule ruleForRow(const ActivityOutlineItem& item, Decision decision) {
    // Taken once so that createdAt and updatedAt are equal. A row without a target path gets the
    // any-target pattern, so the rule covers every file that process opens, for any operation.
    const auto now = Date::now();
    return Rule{.id = UUID::random(),
                .processPattern = literalPathPattern(item.processPath),
                .targetPattern = item.targetPath ? literalPathPattern(*item.targetPath) : PathPattern::any(),
                .operation = FileOperation::any,
                .action = decision,
                .source = RuleSource::user,
                .signingCategory = SigningCategory::any,
                .alertMode = RuleAlertMode::none,
                .createdAt = now,
                .updatedAt = now};
}

// Binds a single rule through the batch binder. If the binder hands back no rule, the unbound rule
// is saved instead, so the save still goes ahead.
void bindRuleToProfile(AppDaemonConnectionProtocol& connection, Rule rule, std::function<void(Rule)> done) {
    bindRulesToProfiles(connection, {rule}, [rule, done = std::move(done)](std::vector<Rule> bound) {
        done(bound.empty() ? rule : std::move(bound.front()));
    });
}

} // namespace

// The row's process is marked pending for the current tab, then the rule is bound to a profile,
// added through the daemon, announced and followed by a refresh. Any failure goes through
// failDecision, which drops the pending mark. done runs once on each of these outcomes, but is
// never called if the view model is destroyed between steps.
void DashboardViewModel::decideSelectedItem(Decision decision, std::function<void()> done) {
    // A null callback becomes a no-op, so no later path has to check it.
    if (!done) done = [] {};
    const auto item = selectedItem_.value();
    if (!item) {
        logger().debug("No item selected");
        done();
        return;
    }
    // Copied before the selection is cleared; it keys the pending map in every later step.
    const auto path = item->processPath;
    // Cleared before the first request, so a second click on the same row
    // while this one waits finds nothing to decide.
    selectedItem_.send(std::nullopt);
    logger().info("Setting pending[{}]", path);
    // The map is copied, changed and handed to setPending whole. A second decision for the same
    // process replaces the first.
    auto map = pendingDecisions_.value();
    map.insert_or_assign(path, DashboardPendingDecision{decision, dashboardFilter_});
    setPending(std::move(map));

    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    // Each stage captures a weak pointer and locks it again. A view model destroyed while a
    // request is outstanding is never touched, and done is then skipped.
    bindRuleToProfile(connection_, ruleForRow(*item, decision), [weak, path, decision, done](Rule bound) {
        const auto self = weak.lock();
        if (!self) return;
        self->connection_.addRule(std::move(bound), [weak, path, decision, done](AsyncResult<AddRuleResult> result) {
            const auto self = weak.lock();
            if (!self) return;
            if (!result.hasValue()) {
                self->failDecision(path, result.error());
                done();
                return;
            }
            const bool merged = result.value().wasMerged();
            self->postRulesDidChange({result.value().rule()});
            self->refreshAfterSave([weak, path, decision, merged, done](std::exception_ptr error) {
                const auto self = weak.lock();
                if (!self) return;
                if (error) {
                    self->failDecision(path, error);
                    done();
                    return;
                }
                logger().info("{} {} rule: {}", merged ? "merged" : "created", decisionWord(decision), path);
                auto map = self->pendingDecisions_.value();
                // On success the entry stays pending but loses its source tab. setPending is
                // called only when there was a tab to clear.
                if (const auto found = map.find(path); found != map.end() && found->second.sourceTab) {
                    found->second.sourceTab.reset();
                    self->setPending(std::move(map));
                }
                done();
            });
        });
    });
}

// Drops the pending mark, republishing only if one existed. The message names just the last path
// component, e.g. "Failed to create rule for git: …".
void DashboardViewModel::failDecision(const std::string& processPath, const std::exception_ptr& error) {
    const auto text = exceptionText(error);
    logger().error("Failed to create rule: {}", text);
    auto map = pendingDecisions_.value();
    if (map.erase(processPath) > 0) setPending(std::move(map));
    errors_.send("Failed to create rule for " + lastPathComponent(processPath) + ": " + text);
}

// Follows the same bind, add, announce and refresh chain as decideSelectedItem, but without a
// selection or pending marks. Failures are only logged, and done runs after the refresh whether or
// not it failed, as long as the view model is still alive.
void DashboardViewModel::createRule(Rule rule, std::function<void()> done) {
    if (!done) done = [] {};
    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    bindRuleToProfile(connection_, std::move(rule), [weak, done](Rule bound) {
        const auto self = weak.lock();
        if (!self) return;
        self->connection_.addRule(std::move(bound), [weak, done](AsyncResult<AddRuleResult> result) {
            const auto self = weak.lock();
            if (!self) return;
            if (!result.hasValue()) {
                logger().error("Failed to create rule: {}", exceptionText(result.error()));
                done();
                return;
            }
            const auto& stored = result.value().rule();
            logger().info("{} rule: {}", result.value().wasMerged() ? "Merged" : "Created", stored.id.uuidString());
            self->postRulesDidChange({stored});
            self->refreshAfterSave([done](std::exception_ptr error) {
                if (error) logger().error("Failed to create rule: {}", exceptionText(error));
                done();
            });
        });
    });
}

} // namespace pellmark
