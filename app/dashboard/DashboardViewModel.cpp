/*
 * Keeps the dashboard's state in step with the daemon. loadInitialData chains the rules, the
 * recovery notice, the history and the stats; live batches then flow through mergeLive into the
 * retained events, the group cache and the published tab lists. Answers carry generation_ and
 * historyEpoch_, so a reload discards replies meant for a load it replaced. Timers drive the stats
 * refresh, health checks while the daemon is unavailable, and retries of the stream subscription.
 */
#include "app/dashboard/DashboardViewModel.hpp"

#include "foundation/concurrency/ExceptionText.hpp"

#include <algorithm>
#include <chrono>

#include "app/dashboard/DashboardTabs.hpp"
#include "app/dashboard/ProfileBinding.hpp"
#include "app/dashboard/RuleCoverage.hpp"
#include "core/model/PellmarkConstants.hpp"

namespace pellmark {

namespace {

using namespace std::chrono_literals;

// Keeps the first rule of each id, so a list that repeats a rule yields one path rule;
// std::nullopt is passed as fromRule's second argument.
std::vector<PathRule> pathRulesOf(const std::vector<Rule>& rules) {
    std::vector<PathRule> result;
    std::unordered_set<UUID> ids;
    for (const auto& rule : rules) {
        if (ids.insert(rule.id).second) result.push_back(PathRule::fromRule(rule, std::nullopt));
    }
    return result;
}

// Sorts by timestamp descending; the sort is stable, so events with equal timestamps keep the
// order they were given in.
std::vector<ActivityEvent> newestFirst(std::vector<ActivityEvent> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const ActivityEvent& a, const ActivityEvent& b) { return a.timestamp > b.timestamp; });
    return events;
}

} // namespace

const log::Logger& DashboardViewModel::logger() { return PellmarkConstants::logger("DashboardViewModel"); }

// Construction goes through new because the constructor is private, and start runs only once the
// shared_ptr owns the object, since its callbacks need weak_from_this to yield a live pointer.
std::shared_ptr<DashboardViewModel> DashboardViewModel::create(AppDaemonConnectionProtocol& connection,
                                                               Executor& mainExecutor, TimerFactory& timerFactory,
                                                               Subject<std::vector<PathRule>>& rulesDidChange) {
    std::shared_ptr<DashboardViewModel> model(
        new DashboardViewModel(connection, mainExecutor, timerFactory, rulesDidChange));
    model->start();
    return model;
}

DashboardViewModel::DashboardViewModel(AppDaemonConnectionProtocol& connection, Executor& mainExecutor,
                                       TimerFactory& timerFactory, Subject<std::vector<PathRule>>& rulesDidChange)
    : connection_(connection), executor_(mainExecutor), timerFactory_(timerFactory), rulesDidChange_(rulesDidChange),
      statsTimer_(timerFactory) {}

void DashboardViewModel::start() {
    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    // An interrupted connection is a lost daemon as much as an invalidated
    // one: both end the live stream and leave requests failing until the
    // daemon is back.
    invalidationSubscription_ = connection_.connectionInvalidatedPublisher().subscribe([weak, this](const Nothing&) {
        // The handler is posted so the loss is handled on the main executor, and weak.lock drops
        // it if the view model has already been destroyed.
        executor_.post([weak] {
            if (const auto self = weak.lock()) self->handleConnectionLost("Connection invalidated - marking daemon unavailable");
        });
    });
    interruptionSubscription_ = connection_.connectionInterruptedPublisher().subscribe([weak, this](const Nothing&) {
        executor_.post([weak] {
            if (const auto self = weak.lock()) self->handleConnectionLost("Connection interrupted - marking daemon unavailable");
        });
    });
    // Unlike the connection handlers, rule changes are handled directly on whatever thread sends
    // them, not posted.
    rulesSubscription_ = rulesDidChange_.subscribe([weak](const std::vector<PathRule>& rules) {
        if (const auto self = weak.lock()) self->handleRulesDidChange(rules);
    });
}

void DashboardViewModel::handleConnectionLost(const char* message) {
    logger().error("{}", message);
    // Clearing the flag lets the next subscribeToActivityStream subscribe anew instead of
    // returning early.
    isSubscribed_ = false;
    markDaemonUnavailable();
}

// Each load takes a fresh generation; the callbacks compare it with generation_ and quit once a
// newer load has started.
void DashboardViewModel::loadInitialData() { performInitialLoad(++generation_); }

void DashboardViewModel::performInitialLoad(std::uint64_t generation) {
    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    // Subscribe first: whatever happens between the history read and the
    // subscription then reaches the stream, and ids merge the two.
    subscribeToActivityStream(generation);
    connection_.getRules([weak, generation](AsyncResult<std::vector<Rule>> result) {
        const auto self = weak.lock();
        if (!self || generation != self->generation_) return;
        // A failed rules read marks the daemon unavailable, which starts the health check that
        // calls loadInitialData once rules can be read again. The load still counts as complete,
        // so the view stops waiting.
        if (!result.hasValue()) {
            logger().error("Failed to get rules: {}", exceptionText(result.error()));
            self->markDaemonUnavailable();
            self->isInitialLoadComplete_ = true;
            return;
        }
        self->rules_ = result.value();
        self->markDaemonAvailable();
        self->connection_.getRecoveryInfo([weak, generation](AsyncResult<std::optional<DatabaseRecoveryInfo>> info) {
            const auto self = weak.lock();
            if (!self || generation != self->generation_) return;
            // A failed recovery read is treated as no notice at all.
            self->recoveryInfo_.send(info.hasValue() ? info.value() : std::nullopt);
            // Stats are read only after the history load ends, whether it succeeded, failed or was
            // superseded.
            self->loadHistoricalActivity([weak] {
                if (const auto self = weak.lock()) self->refreshStats();
            });
        });
    });
}

void DashboardViewModel::subscribeToActivityStream(std::uint64_t generation) {
    if (isSubscribed_) return;
    // Each new attempt resets the retry timer, and a failure below arms a fresh one.
    subscribeRetryTimer_.reset();
    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    // The view model registers itself as the delegate that receives the stream's batches and pause
    // notices.
    connection_.subscribeToActivity(ActivityFilter{}, shared_from_this(), [weak, generation](AsyncResult<Nothing> result) {
        const auto self = weak.lock();
        if (!self) return;
        if (result.hasValue()) {
            self->isSubscribed_ = true;
            self->streamError_.send(std::nullopt);
            return;
        }
        const auto text = exceptionText(result.error());
        logger().error("Failed to subscribe to activity stream: {}", text);
        self->streamError_.send("Live activity unavailable: " + text);
        // Retry until it takes; a reload meanwhile also subscribes again.
        self->subscribeRetryTimer_ = self->timerFactory_.makeRepeatingTimer(5s, [weak, generation] {
            if (const auto self = weak.lock()) self->subscribeToActivityStream(generation);
        });
    });
}

void DashboardViewModel::loadHistoricalActivity(std::function<void()> done) {
    // Everything derived from the previous history is cleared, and publishFiltered below sends the
    // now-empty list, so the tab shows no stale rows while the read is out.
    isInitialLoadComplete_ = false;
    groupCache_.clear();
    retained_.clear();
    seenEventIDs_.clear();
    tabPagination_.clear();
    // Live events already held for a load this one replaces are still
    // newer than its history; keep them.
    if (!heldDuringLoad_) heldDuringLoad_.emplace();
    ++reloadCount_;
    // Any later load raises historyEpoch_, so answers tagged with this epoch are then recognised
    // as stale.
    const auto epoch = ++historyEpoch_;
    publishFiltered();
    struct Gather {
        // There is one slot per query, filled by index, so results land in allDashboardFilters
        // order whatever order the answers arrive in; remaining counts the answers still due.
        std::vector<ActivityPage> pages{4};
        int remaining = 4;
        std::exception_ptr error;
    };
    auto gather = std::make_shared<Gather>();
    const auto generation = generation_;
    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    for (std::size_t i = 0; i < allDashboardFilters.size(); ++i) {
        connection_.queryActivity(activityFilter(allDashboardFilters[i]), pageSize, 0,
                                  [weak, gather, i, generation, epoch, done](AsyncResult<ActivityPage> result) {
                                      if (result.hasValue()) gather->pages[i] = result.value();
                                      else if (!gather->error) gather->error = result.error();
                                      // Every answer but the last returns here; the last one,
                                      // through the shared Gather, sees all pages and the error.
                                      if (--gather->remaining > 0) return;
                                      const auto self = weak.lock();
                                      if (!self) return;
                                      // A newer load fills the dashboard; whoever waits on
                                      // this one still hears that it ended.
                                      if (generation != self->generation_ || epoch != self->historyEpoch_) {
                                          done();
                                          return;
                                      }
                                      // Any failed query discards every page, and the held live
                                      // events are dropped with them, so later batches go straight
                                      // to mergeLive.
                                      if (gather->error) {
                                          const auto text = exceptionText(gather->error);
                                          logger().error("Failed to query historical activity: {}", text);
                                          self->isInitialLoadComplete_ = true;
                                          self->heldDuringLoad_.reset();
                                          self->errors_.send("Failed to load recent activity: " + text);
                                      } else {
                                          self->finishHistoricalLoad(gather->pages);
                                      }
                                      done();
                                  });
    }
}

void DashboardViewModel::finishHistoricalLoad(const std::vector<ActivityPage>& pages) {
    std::vector<ActivityEvent> joined;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Each tab's paging starts from the size of its first page, set against the total the
        // daemon reports.
        tabPagination_[allDashboardFilters[i]] =
            TabPage{static_cast<std::int64_t>(pages[i].events.size()), pages[i].totalCount};
    }
    // Live events held during the read are newer than the history; ids make
    // the union count each event once.
    std::unordered_set<UUID> ids;
    // Held live events go in first, so where an id appears both live and in history, the live copy
    // is the one kept.
    for (const auto& event : *heldDuringLoad_) {
        if (ids.insert(event.id).second) joined.push_back(event);
    }
    for (const auto& page : pages) {
        for (const auto& event : page.events) {
            if (ids.insert(event.id).second) joined.push_back(event);
        }
    }
    heldDuringLoad_.reset();
    joined = newestFirst(std::move(joined));
    // Keeps only the newest retentionCap events: with 100,005 joined, the 5 oldest are erased.
    if (joined.size() > retentionCap) joined.erase(joined.begin() + retentionCap, joined.end());
    // The seen ids are taken from replaceAll's result rather than rebuilt here.
    seenEventIDs_ = retained_.replaceAll(joined, retentionCap);
    groupCache_.rebuild(joined);
    isInitialLoadComplete_ = true;
    // Stamps from before the reload stand only where a current rule still
    // settles the process.
    setPending(PendingDecisionMap{});
    // Rules still in force stamp the processes they cover again, this time with no source tab.
    handleRulesDidChange(pathRulesOf(rules_));
    publishFiltered();
}

void DashboardViewModel::didReceiveActivityBatch(const std::vector<ActivityEvent>& events) {
    if (events.empty()) return;
    // While a history read is out, batches are only held, and finishHistoricalLoad merges them by
    // id.
    if (heldDuringLoad_) {
        heldDuringLoad_->insert(heldDuringLoad_->end(), events.begin(), events.end());
        return;
    }
    mergeLive(events);
}

void DashboardViewModel::mergeLive(std::vector<ActivityEvent> events) {
    std::vector<ActivityEvent> fresh;
    for (auto& event : events) {
        if (seenEventIDs_.insert(event.id).second) fresh.push_back(std::move(event));
    }
    if (fresh.empty()) return;
    fresh = newestFirst(std::move(fresh));
    // A process that asks again is no longer settled.
    auto pending = pendingDecisions_.value();
    bool changed = false;
    for (const auto& event : fresh) {
        // A deferred outcome for a stamped process removes its stamp; the map is republished only
        // if a stamp was removed.
        if (event.decision.isDeferredOutcome() && pending.erase(event.processPath) > 0) changed = true;
    }
    if (changed) pendingDecisions_.send(std::move(pending));

    // prepend reports the ids pushed past retentionCap; they leave the seen set so they no longer
    // count as held.
    const auto dropped = retained_.prepend(fresh, retentionCap);
    std::unordered_set<UUID> droppedIDs(dropped.begin(), dropped.end());
    for (const auto& id : dropped) seenEventIDs_.erase(id);
    std::vector<ActivityEvent> kept;
    for (auto& event : fresh) {
        // Events of the batch that were dropped at once are never applied to the groups.
        if (!droppedIDs.contains(event.id)) kept.push_back(std::move(event));
    }
    auto change = groupCache_.applyLiveBatch(kept);
    if (!droppedIDs.empty()) {
        // Rows of the batch come first, then rows the cap emptied go.
        publishIncremental(change);
        change = groupCache_.evict(droppedIDs);
    }
    // With no eviction this is the batch's only publication; otherwise it publishes the eviction.
    publishIncremental(change);
    // The first live batch while updates are not paused starts the 5 s stats refresh and reads the
    // stats at once; after the timer is stopped elsewhere, a later batch starts it again.
    if (!statsTimer_.isRunning() && !isUpdatesPaused_) {
        std::weak_ptr<DashboardViewModel> weak = weak_from_this();
        statsTimer_.start(5s, [weak] {
            if (const auto self = weak.lock()) self->refreshStats();
        });
        refreshStats();
    }
}

void DashboardViewModel::publishIncremental(const GroupListChange& change) {
    // Filtering also stamps the groups, and the row diff is taken against the last list this tab
    // published.
    auto current = filterGroups(change.groups, dashboardFilter_, pendingDecisions_.value());
    const auto diff = tabRowDiff(dashboardFilter_, lastFilteredGroups_, current, change.diff);
    // Stored before sending, so the next diff starts from exactly what subscribers were given.
    lastFilteredGroups_ = current;
    incrementalGroups_.send(GroupListChange{std::move(current), diff});
}

void DashboardViewModel::publishFiltered() {
    lastFilteredGroups_ = filterGroups(groupCache_.sortedGroups(), dashboardFilter_, pendingDecisions_.value());
    filteredGroups_.send(lastFilteredGroups_);
}

void DashboardViewModel::setDashboardFilter(DashboardFilter filter) {
    dashboardFilter_ = filter;
    publishFiltered();
}

// The map is sent first because publishFiltered reads the stamps from pendingDecisions_.
void DashboardViewModel::setPending(PendingDecisionMap map) {
    pendingDecisions_.send(std::move(map));
    publishFiltered();
}

void DashboardViewModel::handleRulesDidChange(const std::vector<PathRule>& rules) {
    // Coverage only adds or replaces stamps and never removes them; these stamps carry no source
    // tab, so belongsTo files them by allow or deny.
    if (rules.empty()) return;
    const auto covered = pendingDecisionsCoveredBy(rules, retained_.allEvents());
    if (covered.decisions.empty()) return;
    auto map = pendingDecisions_.value();
    for (const auto& [path, decision] : covered.decisions) map.insert_or_assign(path, DashboardPendingDecision{decision, std::nullopt});
    logger().debug("Updated pending decisions for {} groups", covered.coveredPaths.size());
    setPending(std::move(map));
}

void DashboardViewModel::streamPaused(const std::string& reason) {
    logger().info("Stream paused: {}", reason);
    // Only the stats timer stops; the next live batch restarts it.
    statsTimer_.stop();
}

void DashboardViewModel::streamResumed() { logger().info("Stream resumed"); }

void DashboardViewModel::pauseUpdates() {
    // The flag keeps mergeLive from restarting the stats timer until resumeUpdates.
    isUpdatesPaused_ = true;
    statsTimer_.stop();
}

void DashboardViewModel::resumeUpdates() {
    isUpdatesPaused_ = false;
    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    // Resuming posts one stats read instead of restarting the timer; the next live batch starts
    // the timer again.
    executor_.post([weak] {
        if (const auto self = weak.lock()) self->refreshStats();
    });
}

void DashboardViewModel::refreshStats() {
    if (statsInFlight_) return; // one read serves every caller meanwhile
    statsInFlight_ = true;
    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    connection_.getStats(StatsPeriod::today, [weak](AsyncResult<StatsSnapshot> result) {
        const auto self = weak.lock();
        if (!self) return;
        // The flag is cleared before the result is checked, so a failure does not block later
        // reads.
        self->statsInFlight_ = false;
        if (!result.hasValue()) {
            logger().error("Failed to load stats: {}", exceptionText(result.error()));
            return;
        }
        self->daemonStats_ = result.value();
        self->recomputeStats();
    });
}

void DashboardViewModel::recomputeStats() {
    // Until the first stats read succeeds, daemonStats_ is empty and only the rule count shows.
    stats_.send(DashboardStats::from(daemonStats_, static_cast<std::int64_t>(rules_.size())));
}

void DashboardViewModel::markDaemonUnavailable() {
    // Losses that come while the daemon is already unavailable do nothing, so only one health
    // check runs at a time.
    if (!isDaemonAvailable_.value()) return;
    isDaemonAvailable_.send(false);
    statsTimer_.stop();
    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    // Every 10 s a rules read probes the daemon. The first success while it is still unavailable
    // marks it available, which ends the health check, and then reloads everything.
    healthCheckTimer_ = timerFactory_.makeRepeatingTimer(10s, [weak] {
        const auto self = weak.lock();
        if (!self) return;
        self->connection_.getRules([weak](AsyncResult<std::vector<Rule>> result) {
            const auto self = weak.lock();
            if (!self || !result.hasValue() || self->isDaemonAvailable_.value()) return;
            self->markDaemonAvailable();
            self->loadInitialData();
        });
    });
    logger().info("Daemon marked unavailable - health check timer started");
}

void DashboardViewModel::markDaemonAvailable() {
    if (isDaemonAvailable_.value()) return;
    isDaemonAvailable_.send(true);
    healthCheckTimer_.reset();
    logger().info("Daemon marked available - reloading data");
}

void DashboardViewModel::acknowledgeRecovery() {
    // The notice is hidden at once; if the acknowledgement fails, the earlier value returns and
    // the error is published.
    const auto current = recoveryInfo_.value();
    if (!current || !current->isPendingAcknowledgment) return;
    auto dismissed = *current;
    dismissed.isPendingAcknowledgment = false;
    recoveryInfo_.send(dismissed);
    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    connection_.acknowledgeRecovery([weak, current](AsyncResult<Nothing> result) {
        const auto self = weak.lock();
        if (!self || result.hasValue()) return;
        const auto text = exceptionText(result.error());
        logger().error("Failed to acknowledge recovery: {}", text);
        self->recoveryInfo_.send(current);
        self->errors_.send("Could not dismiss recovery notice: " + text);
    });
}

void DashboardViewModel::createRulesBatch(std::vector<Rule> rules,
                                          std::function<void(DashboardBulkRuleSaveOutcome)> done) {
    const auto n = static_cast<std::int64_t>(rules.size());
    // An empty batch ends at once with a default outcome and no daemon call.
    if (n == 0) {
        done({});
        return;
    }
    const std::string noun = n == 1 ? "rule" : "rules";
    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    // The rules pass through bindRulesToProfiles before they are added, and the result comes back
    // through the nested callbacks.
    bindRulesToProfiles(connection_, std::move(rules), [weak, n, noun, done](std::vector<Rule> bound) {
        const auto self = weak.lock();
        if (!self) return;
        self->connection_.addRules(std::move(bound), [weak, n, noun, done](AsyncResult<std::vector<AddRuleResult>> result) {
            const auto self = weak.lock();
            if (!self) return;
            if (!result.hasValue()) {
                const auto text = exceptionText(result.error());
                logger().error("Failed to save rule batch: {}", text);
                const auto message = "Failed to save " + std::to_string(n) + " " + noun + ": " + text;
                self->errors_.send(message);
                done(DashboardBulkRuleSaveOutcome::failed(n, message));
                return;
            }
            const auto& results = result.value();
            // An answer with no results counts as a failure of the whole batch.
            if (results.empty()) {
                const auto message = "Failed to save " + std::to_string(n) + " " + noun + ".";
                self->errors_.send(message);
                done(DashboardBulkRuleSaveOutcome::failed(n, message));
                return;
            }
            const auto outcome = DashboardBulkRuleSaveOutcome::fromResults(n, results);
            std::vector<Rule> saved;
            // The saved rules are announced before the refresh starts.
            for (const auto& r : results) saved.push_back(r.rule());
            self->postRulesDidChange(saved);
            // done gets the outcome even when the refresh fails; that failure is only logged.
            self->refreshAfterSave([outcome, n, done](std::exception_ptr error) {
                if (error) logger().error("Failed to refresh rules after batch save: {}", exceptionText(error));
                else logger().info("Saved {} of {} batch rules", outcome.savedCount(), n);
                done(outcome);
            });
        });
    });
}

void DashboardViewModel::postRulesDidChange(const std::vector<Rule>& saved) {
    const auto pathRules = pathRulesOf(saved);
    // This goes through rulesDidChange_, which also reaches this model's handleRulesDidChange via
    // the subscription made in start.
    if (!pathRules.empty()) rulesDidChange_.send(pathRules);
}

void DashboardViewModel::refreshAfterSave(std::function<void(std::exception_ptr)> done) {
    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    connection_.getRules([weak, done = std::move(done)](AsyncResult<std::vector<Rule>> result) {
        const auto self = weak.lock();
        if (!self) return;
        if (!result.hasValue()) {
            done(result.error());
            return;
        }
        // Stats are recomputed from the new rule count at once, and the history reload then
        // reapplies stamps from the new rules.
        self->rules_ = result.value();
        self->recomputeStats();
        self->loadHistoricalActivity([done] { done(nullptr); });
    });
}

} // namespace pellmark
