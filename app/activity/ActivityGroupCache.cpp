/*
 * Keeps a map from process path to its shared group, plus a row list of the same groups sorted by
 * comesBefore, and updates both together so each mapped group has a row. rebuild replaces
 * everything after a full load. applyLiveBatch, appendOlderPage and evict edit the row list in
 * place. Each of these reports removed rows by their old index and inserted rows by their final
 * index. Events reach groups through groupByPath, so within one path they keep their input order,
 * which the groups' prepend and append calls depend on.
 */
#include "app/activity/ActivityGroupCache.hpp"

#include <algorithm>
#include <limits>
#include <map>

namespace pellmark {

namespace {

// Paths in first-seen order with their events in input order.
std::vector<std::pair<std::string, std::vector<ActivityEvent>>> groupByPath(const std::vector<ActivityEvent>& events) {
    // grouped holds the result; index maps a path to its slot in grouped, so every later event of
    // that path lands in the same vector.
    std::vector<std::pair<std::string, std::vector<ActivityEvent>>> grouped;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& event : events) {
        // try_emplace stores grouped.size() only for a path not seen yet, and that value is the
        // slot the next line creates. E.g. paths a, b, a give slots 0, 1, 0.
        const auto [it, inserted] = index.try_emplace(event.processPath, grouped.size());
        if (inserted) grouped.emplace_back(event.processPath, std::vector<ActivityEvent>{});
        grouped[it->second].second.push_back(event);
    }
    return grouped;
}

double timeKey(const ProcessActivityGroup& group) {
    const auto latest = group.latestTimestamp();
    // Minus infinity puts a group without a timestamp after every dated group under the descending
    // order of comesBefore.
    return latest ? latest->timeIntervalSinceReferenceDate : -std::numeric_limits<double>::infinity();
}

bool byGroupOrder(const std::shared_ptr<ProcessActivityGroup>& a, const std::shared_ptr<ProcessActivityGroup>& b) {
    return ActivityGroupCache::comesBefore(*a, *b);
}

} // namespace

bool ActivityGroupCache::comesBefore(const ProcessActivityGroup& a, const ProcessActivityGroup& b) {
    const double ta = timeKey(a);
    const double tb = timeKey(b);
    // Later time comes first. Two undated groups both hold minus infinity, compare equal here and
    // fall through to the path order, so distinct paths always get a strict order.
    if (ta != tb) return ta > tb;
    return a.processPath() < b.processPath();
}

std::size_t ActivityGroupCache::eventCount() const {
    std::size_t count = 0;
    for (const auto& group : sortedGroups_) count += static_cast<std::size_t>(group->eventCount());
    return count;
}

std::shared_ptr<ProcessActivityGroup> ActivityGroupCache::group(const std::string& processPath) const {
    const auto found = groups_.find(processPath);
    // Null when the path has no group. The pointer shares the cached object, so a stamp set
    // through it shows in the rows.
    return found == groups_.end() ? nullptr : found->second;
}

const GroupList& ActivityGroupCache::rebuild(const std::vector<ActivityEvent>& events) {
    auto grouped = groupByPath(events);
    std::unordered_set<std::string> present;
    for (const auto& [path, pathEvents] : grouped) present.insert(path);
    // Drops the groups whose path does not occur in the new events. Surviving groups keep their
    // object, so their stamps carry over.
    std::erase_if(groups_, [&](const auto& entry) { return !present.contains(entry.first); });
    for (auto& [path, pathEvents] : grouped) {
        if (const auto found = groups_.find(path); found != groups_.end()) {
            // The existing object is re-sorted and recounted instead of being replaced.
            found->second->replaceEvents(std::move(pathEvents));
        } else {
            groups_.emplace(path, std::make_shared<ProcessActivityGroup>(path, std::move(pathEvents)));
        }
    }
    sortedGroups_.clear();
    // The map's iteration order is unspecified, so the row list is rebuilt from it and then fully
    // sorted.
    for (const auto& [path, group] : groups_) sortedGroups_.push_back(group);
    std::sort(sortedGroups_.begin(), sortedGroups_.end(), byGroupOrder);
    return sortedGroups_;
}

GroupListChange ActivityGroupCache::applyLiveBatch(const std::vector<ActivityEvent>& batch) {
    if (batch.empty()) return {sortedGroups_, {}};
    GroupList touched;
    std::set<int> oldRows;
    for (auto& [path, pathEvents] : groupByPath(batch)) {
        if (const auto found = groups_.find(path); found != groups_.end()) {
            // Linear search for the group's current row, done before prepending changes its time
            // key. The index refers to the list before any edit.
            const auto row = std::find(sortedGroups_.begin(), sortedGroups_.end(), found->second);
            if (row != sortedGroups_.end()) oldRows.insert(static_cast<int>(row - sortedGroups_.begin()));
            // Batch events are newer than the stored ones, so they go in front.
            found->second->prependEvents(pathEvents);
            touched.push_back(found->second);
        } else {
            auto group = std::make_shared<ProcessActivityGroup>(path, std::move(pathEvents));
            groups_.emplace(path, group);
            touched.push_back(std::move(group));
        }
    }
    // The touched groups now hold the newest events, so sorted among themselves they form the new
    // top of the table.
    std::sort(touched.begin(), touched.end(), byGroupOrder);
    const auto k = touched.size();
    // Nothing moves when the first k rows already are the touched groups in this order. A new
    // group is not in the list yet, so a batch with a new path never takes this exit.
    if (sortedGroups_.size() >= k && std::equal(touched.begin(), touched.end(), sortedGroups_.begin())) {
        return {sortedGroups_, {}};
    }
    TableRowDiff diff;
    diff.removals = oldRows;
    // Erasing from the highest index down keeps the lower recorded indices valid. E.g. rows
    // [A,B,C] with C touched: removals {2}, the list becomes [A,B] and then [C,A,B], and
    // insertions are {0}.
    for (auto it = oldRows.rbegin(); it != oldRows.rend(); ++it) sortedGroups_.erase(sortedGroups_.begin() + *it);
    sortedGroups_.insert(sortedGroups_.begin(), touched.begin(), touched.end());
    for (std::size_t i = 0; i < k; ++i) diff.insertions.insert(static_cast<int>(i));
    return {sortedGroups_, std::move(diff)};
}

GroupListChange ActivityGroupCache::appendOlderPage(const std::vector<ActivityEvent>& page) {
    if (page.empty()) return {sortedGroups_, {}};
    GroupList created;
    for (auto& [path, pathEvents] : groupByPath(page)) {
        if (const auto found = groups_.find(path); found != groups_.end()) {
            // Older events go behind and leave the group's latest timestamp as it was, so its row
            // keeps its place.
            found->second->appendEvents(pathEvents);
            continue;
        }
        auto group = std::make_shared<ProcessActivityGroup>(path, std::move(pathEvents));
        groups_.emplace(path, group);
        // Inserts before the first row that does not come before the new group, which keeps the
        // list sorted.
        const auto at = std::find_if(sortedGroups_.begin(), sortedGroups_.end(),
                                     [&](const auto& row) { return !comesBefore(*row, *group); });
        sortedGroups_.insert(at, group);
        created.push_back(std::move(group));
    }
    TableRowDiff diff;
    // Row indices are looked up only after all inserts, because each insert shifts the rows below
    // it. They are therefore final positions.
    for (const auto& group : created) {
        const auto row = std::find(sortedGroups_.begin(), sortedGroups_.end(), group);
        diff.insertions.insert(static_cast<int>(row - sortedGroups_.begin()));
    }
    return {sortedGroups_, std::move(diff)};
}

GroupListChange ActivityGroupCache::evict(const std::unordered_set<UUID>& ids) {
    if (ids.empty()) return {sortedGroups_, {}};
    TableRowDiff diff;
    for (std::size_t row = 0; row < sortedGroups_.size(); ++row) {
        auto& group = *sortedGroups_[row];
        // A group goes only if it lost events and is now empty. A group left with events keeps its
        // row.
        if (group.removeEvents(ids) > 0 && group.eventCount() == 0) diff.removals.insert(static_cast<int>(row));
    }
    // Walking the rows in descending order keeps the remaining recorded indices valid. The map
    // entry is erased while the row still exists, so its path can still be read.
    for (auto it = diff.removals.rbegin(); it != diff.removals.rend(); ++it) {
        groups_.erase(sortedGroups_[*it]->processPath());
        sortedGroups_.erase(sortedGroups_.begin() + *it);
    }
    return {sortedGroups_, std::move(diff)};
}

void ActivityGroupCache::clear() {
    groups_.clear();
    sortedGroups_.clear();
}

} // namespace pellmark
