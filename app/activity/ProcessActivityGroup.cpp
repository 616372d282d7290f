/*
 * Holds one process path's events newest first in a deque and keeps aggregate counters in step
 * with every change, so row texts come from the counters. Replacing and removing events recount
 * from scratch through recount. Prepending and appending add each event through addCounts and
 * patch the latest timestamp and the leading monitoring-only run directly. events() hands out a
 * vector copy of the deque, rebuilt lazily after a change marks it stale. The summary methods turn
 * the counters into a row's short texts.
 */
#include "app/activity/ProcessActivityGroup.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/policy/BundlePathResolver.hpp"

namespace pellmark {

namespace {

bool isPaused(const ActivityEvent& event) { return event.source.kind() == DecisionSource::Kind::protectionPaused; }

template <class It>
std::int64_t pausedRun(It begin, It end) {
    std::int64_t run = 0;
    // Counts paused events from the given start until the first one that is not paused.
    for (auto it = begin; it != end && isPaused(*it); ++it) ++run;
    return run;
}

std::vector<ActivityEvent> sortedNewestFirst(std::vector<ActivityEvent> events) {
    // The sort is stable, so events with equal timestamps keep their input order.
    std::stable_sort(events.begin(), events.end(),
                     [](const ActivityEvent& a, const ActivityEvent& b) { return a.timestamp > b.timestamp; });
    return events;
}

std::string plural(std::int64_t count, std::string_view word) {
    // E.g. "1 read", "2 reads", "0 reads".
    return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

} // namespace

ProcessActivityGroup::ProcessActivityGroup(std::string processPath, std::vector<ActivityEvent> events)
    : processPath_(std::move(processPath)) {
    // Going through replaceEvents sorts and counts the first events the same way a later reload
    // does.
    replaceEvents(std::move(events));
}

void ProcessActivityGroup::replaceEvents(std::vector<ActivityEvent> events) {
    snapshot_ = sortedNewestFirst(std::move(events));
    // storage_ is filled from the sorted copy, so the snapshot already matches it and can be
    // marked valid.
    storage_.assign(snapshot_.begin(), snapshot_.end());
    snapshotValid_ = true;
    recount();
}

void ProcessActivityGroup::appendEvents(const std::vector<ActivityEvent>& events) {
    if (events.empty()) return;
    // Taken before adding. The leading run can only reach the appended events when every stored
    // event is paused, which includes an empty group because 0 == 0.
    const bool allPaused = state_.leadingProtectionPausedCount == state_.eventCount;
    for (const auto& event : events) {
        storage_.push_back(event);
        addCounts(event);
    }
    // Appended events are older, so the latest time changes only for a group that had none. The
    // first given event is the newest of them.
    if (!state_.latestTimestamp) state_.latestTimestamp = events.front().timestamp;
    // E.g. 3 stored events, all paused, then appended [paused, allowed, paused]: the run becomes 3
    // + 1 = 4.
    if (allPaused) state_.leadingProtectionPausedCount += pausedRun(events.begin(), events.end());
    snapshotValid_ = false;
    updatePredominant();
}

void ProcessActivityGroup::prependEvents(const std::vector<ActivityEvent>& events) {
    if (events.empty()) return;
    // Pushing in reverse leaves events.front() at the very front, keeping newest-first order.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        storage_.push_front(*it);
        addCounts(*it);
    }
    state_.latestTimestamp = events.front().timestamp;
    const auto run = pausedRun(events.begin(), events.end());
    // A wholly paused batch extends the old run; otherwise the run ends inside the batch. E.g.
    // with an old run of 2, batch [p, p] gives 4 and batch [p, x] gives 1.
    state_.leadingProtectionPausedCount =
        run == static_cast<std::int64_t>(events.size()) ? run + state_.leadingProtectionPausedCount : run;
    snapshotValid_ = false;
    updatePredominant();
}

std::size_t ProcessActivityGroup::removeEvents(const std::unordered_set<UUID>& ids) {
    const auto before = storage_.size();
    std::erase_if(storage_, [&](const ActivityEvent& event) { return ids.contains(event.id); });
    const auto removed = before - storage_.size();
    if (removed > 0) {
        snapshotValid_ = false;
        // A removal can cut into the leading run or take the latest event, so everything is
        // counted again. When nothing was removed, the counters and snapshot stay as they were.
        recount();
    }
    return removed;
}

std::string ProcessActivityGroup::displayName() const {
    return BundlePathResolver::displayName(processPath_, std::nullopt);
}

const std::vector<ActivityEvent>& ProcessActivityGroup::events() const {
    if (!snapshotValid_) {
        // The copy is made only after a change marked it stale, so repeated calls share it.
        snapshot_.assign(storage_.begin(), storage_.end());
        snapshotValid_ = true;
    }
    return snapshot_;
}

bool ProcessActivityGroup::hasMixedDecisions() const {
    const auto& b = state_.breakdown;
    // Counts how many of the four decision kinds occur at all.
    const int nonZero = (b.allowedCount > 0) + (b.blockedCount > 0) + (b.pendingAllowCount > 0) +
                        (b.pendingDenyCount > 0);
    return nonZero > 1;
}

std::string ProcessActivityGroup::operationSummary() const {
    std::string text;
    if (state_.readCount > 0) text = plural(state_.readCount, "read");
    if (state_.writeCount > 0) text += (text.empty() ? "" : ", ") + plural(state_.writeCount, "write");
    // E.g. 3 reads and 1 write give "3 reads, 1 write"; writes alone give "2 writes".
    return text.empty() ? "0 operations" : text;
}

std::optional<std::string> ProcessActivityGroup::monitoringOnlySummary() const {
    const auto run = state_.leadingProtectionPausedCount;
    if (run == 0) return std::nullopt;
    // E.g. 5 events whose newest 2 are paused give "+2 monitoring only".
    if (run == state_.eventCount) return "Monitoring only";
    return "+" + std::to_string(run) + " monitoring only";
}

std::optional<std::string> ProcessActivityGroup::decisionSummary() const {
    // There is no text while a decision stamp is set or when only one kind of decision occurs.
    if (pendingDecision || !hasMixedDecisions()) return std::nullopt;
    const auto& c = state_.breakdown;
    // A deferred deny counts as both blocked and pending, and a deferred allow as both allowed and
    // pending.
    const auto blocked = c.blockedCount + c.pendingDenyCount;
    const auto pending = c.pendingAllowCount + c.pendingDenyCount;
    const auto allowed = c.allowedCount + c.pendingAllowCount;
    const auto part = [](std::int64_t n, std::string_view word) -> std::optional<std::string> {
        if (n <= 0) return std::nullopt;
        return "+" + std::to_string(n) + " " + std::string(word);
    };
    const auto predominant = state_.predominantDecision;
    // Each branch names one other kind: the first non-empty one in a fixed order for that
    // predominant decision. E.g. 5 allowed and 2 blocked, with allow predominant, give "+2
    // blocked".
    if (predominant == Decision::allow()) {
        if (blocked > 0) return part(blocked, "blocked");
        return part(pending, "pending");
    }
    if (predominant == Decision::deny()) {
        if (pending > 0) return part(pending, "pending");
        return part(allowed, "allowed");
    }
    if (predominant == Decision::deferred(ImmediateAction::allow)) return part(blocked, "blocked");
    // The predominant decision left here is a deferred deny.
    return part(allowed, "allowed");
}

bool ProcessActivityGroup::operator==(const ProcessActivityGroup& other) const {
    // Both sides may rebuild their snapshots during this comparison.
    return processPath_ == other.processPath_ && events() == other.events();
}

void ProcessActivityGroup::recount() {
    state_ = AggregateState{};
    for (const auto& event : storage_) addCounts(event);
    // storage_ is newest first, so its front carries the latest time.
    if (!storage_.empty()) state_.latestTimestamp = storage_.front().timestamp;
    state_.leadingProtectionPausedCount = pausedRun(storage_.begin(), storage_.end());
    updatePredominant();
}

void ProcessActivityGroup::addCounts(const ActivityEvent& event) {
    ++state_.eventCount;
    // Every event type other than authOpen counts as a write.
    if (event.type == ESEventType::authOpen) ++state_.readCount;
    else ++state_.writeCount;
    auto& b = state_.breakdown;
    if (event.decision == Decision::allow()) ++b.allowedCount;
    else if (event.decision == Decision::deny()) ++b.blockedCount;
    else if (event.decision == Decision::deferred(ImmediateAction::allow)) ++b.pendingAllowCount;
    else ++b.pendingDenyCount;
    // Sources other than the two named add to no source counter.
    switch (event.source.kind()) {
    case DecisionSource::Kind::globalRule: ++state_.globalSourceCount; break;
    case DecisionSource::Kind::categoryDefault: ++state_.defaultSourceCount; break;
    default: break;
    }
}

void ProcessActivityGroup::updatePredominant() {
    const auto& b = state_.breakdown;
    // An empty group reports deferred allow.
    if (state_.eventCount == 0 ||
        (b.allowedCount == 0 && b.blockedCount == 0 && b.pendingAllowCount == 0 && b.pendingDenyCount == 0)) {
        state_.predominantDecision = Decision::deferred(ImmediateAction::allow);
        return;
    }
    // Offered after allow in this order; on a tie the earlier of deny,
    // deferred deny, deferred allow, allow wins, which this order gives when
    // a candidate replaces the best on an equal count.
    const std::array<std::pair<Decision, std::int64_t>, 3> candidates{{
        {Decision::deny(), b.blockedCount},
        {Decision::deferred(ImmediateAction::deny), b.pendingDenyCount},
        {Decision::deferred(ImmediateAction::allow), b.pendingAllowCount},
    }};
    const auto rank = [](const Decision& d) {
        if (d == Decision::deny()) return 0;
        if (d == Decision::deferred(ImmediateAction::deny)) return 1;
        if (d == Decision::deferred(ImmediateAction::allow)) return 2;
        return 3;
    };
    Decision best = Decision::allow();
    std::int64_t bestCount = b.allowedCount;
    for (const auto& [decision, count] : candidates) {
        // Allow starts as best; a candidate replaces it on a higher count, or on an equal count
        // with a lower rank. E.g. 1 allowed, 1 pending deny and 1 pending allow: deferred deny
        // replaces allow on the tie, and deferred allow then does not replace deferred deny.
        if (count > bestCount || (count == bestCount && rank(decision) < rank(best))) {
            best = decision;
            bestCount = count;
        }
    }
    state_.predominantDecision = best;
}

} // namespace pellmark
