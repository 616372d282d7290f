/*
 * Groups recorded events by process path and turns each group into an AccessPattern. `record` adds
 * an event to its group, creating the group on the first event from that path. `takePatterns`
 * returns every group at once and does not call the callback; `flush` reports groups one at a time
 * through it. Both build patterns outside the mutex, so recording can continue meanwhile.
 */
#include "daemon/stream/PatternAggregator.hpp"

#include <algorithm>

#include "core/policy/SmallestCoveringGlob.hpp"

namespace pellmark {

namespace {

// Only authOpen counts as a read; every other event type counts as a write.
void count(ActionCounts& counts, ESEventType type) {
    if (type == ESEventType::authOpen) {
        ++counts.reads;
    } else {
        ++counts.writes;
    }
}

std::string pathGlob(const std::vector<std::string>& paths) {
    const auto result = SmallestCoveringGlob::computePreNormalized(paths);
    using Case = SmallestCoveringGlob::Result::Case;
    if (result.resultCase() == Case::exactPath || result.resultCase() == Case::glob) return result.text();
    return paths.empty() ? std::string("/*") : paths.front();
}

} // namespace

PatternAggregator::PatternAggregator(std::chrono::nanoseconds aggregationWindow, PatternsReady onPatternsReady)
    : aggregationWindow_(aggregationWindow), onPatternsReady_(std::move(onPatternsReady)) {}

PatternAggregator::~PatternAggregator() { stop(); }

void PatternAggregator::record(const ActivityEvent& event) {
    std::lock_guard lock(mutex_);
    // try_emplace adds a group only for a process path not yet seen, so the identity fields and
    // firstSeen are set once, from that group's first event.
    auto [entry, inserted] = pendingGroups_.try_emplace(event.processPath);
    PendingGroup& group = entry->second;
    if (inserted) {
        group.processPath = event.processPath;
        if (event.processInfo) {
            group.signingId = event.processInfo->signingId;
            group.teamId = event.processInfo->teamId;
        }
        group.firstSeen = event.timestamp;
    }
    group.paths.push_back(event.targetPath);
    count(group.actionCounts, event.type);
    group.lastSeen = event.timestamp;
}

void PatternAggregator::recordBatch(const std::vector<ActivityEvent>& events) {
    for (const ActivityEvent& event : events) record(event);
}

// Each call draws a fresh random id. With 7 recorded paths, samples is min(7, 5) = 5, so
// samplePaths holds the first five paths in recording order and eventCount is 7.
AccessPattern PatternAggregator::makePattern(const PendingGroup& group) {
    const std::size_t samples = std::min(group.paths.size(), maxSamplePaths);
    return AccessPattern{
        .id = UUID::random(),
        .processPath = group.processPath,
        .signingId = group.signingId,
        .teamId = group.teamId,
        .pathGlob = pathGlob(group.paths),
        .actionCounts = group.actionCounts,
        .firstSeen = group.firstSeen,
        .lastSeen = group.lastSeen,
        .samplePaths = std::vector<std::string>(group.paths.begin(), group.paths.begin() + samples),
        .eventCount = static_cast<std::int64_t>(group.paths.size()),
    };
}

std::vector<AccessPattern> PatternAggregator::takePatterns() {
    std::unordered_map<std::string, PendingGroup> groups;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the aggregator in one step, so an event recorded after it starts a new
        // group.
        groups.swap(pendingGroups_);
    }
    std::vector<AccessPattern> patterns;
    patterns.reserve(groups.size());
    for (const auto& [path, group] : groups) patterns.push_back(makePattern(group));
    return patterns;
}

void PatternAggregator::flush() {
    std::vector<std::string> keys;
    {
        std::lock_guard lock(mutex_);
        keys.reserve(pendingGroups_.size());
        for (const auto& [path, group] : pendingGroups_) keys.push_back(path);
    }
    for (const std::string& key : keys) {
        std::optional<PendingGroup> group;
        {
            std::lock_guard lock(mutex_);
            const auto found = pendingGroups_.find(key);
            // The key is gone if takePatterns ran in between, so it is skipped. A process path
            // first seen after the key snapshot waits for the next flush.
            if (found == pendingGroups_.end()) continue;
            group = std::move(found->second);
            pendingGroups_.erase(found);
        }
        if (onPatternsReady_) onPatternsReady_({makePattern(*group)});
    }
}

void PatternAggregator::startFlushLoop(Executor& executor, SleepFunction sleep) {
    std::lock_guard lock(mutex_);
    if (flushTask_) return;
    // The step holds the aggregator only weakly, so the loop does not keep it alive, and `done` is
    // still called after it is gone.
    FlushFunction step = [weak = weak_from_this()](std::stop_token, AsyncCompletion done) {
        if (const auto self = weak.lock()) self->flush();
        done(nullptr);
    };
    flushTask_ = periodicFlushLoop(executor, aggregationWindow_, std::move(sleep), std::move(step));
}

void PatternAggregator::stop() {
    std::optional<std::stop_source> task;
    {
        std::lock_guard lock(mutex_);
        task.swap(flushTask_);
    }
    if (task) task->request_stop();
}

bool PatternAggregator::isFlushLoopRunning() const {
    std::lock_guard lock(mutex_);
    return flushTask_.has_value();
}

} // namespace pellmark
