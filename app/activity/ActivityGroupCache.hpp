// The dashboard table's model: every event filed into the group of its
// process path, the groups kept in row order (latest activity first, then
// by path), and for each incremental change the rows removed and inserted,
// so the table animates instead of reloading. Groups are shared objects: a
// path keeps its group for as long as it stays, so a stamp on it survives
// every update. The cache neither filters nor de-duplicates; its owner
// decides what enters and what the retention cap lets go.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/activity/ProcessActivityGroup.hpp"
#include "ui/binding/TableRowDiff.hpp"

namespace pellmark {

using GroupList = std::vector<std::shared_ptr<ProcessActivityGroup>>;

struct GroupListChange {
    GroupList groups;
    TableRowDiff diff;
};

class ActivityGroupCache {
public:
    // Group a before group b: later latest timestamp, none counting as the
    // earliest; on equal times the smaller path.
    static bool comesBefore(const ProcessActivityGroup& a, const ProcessActivityGroup& b);

    const GroupList& sortedGroups() const { return sortedGroups_; }
    std::size_t groupCount() const { return groups_.size(); }
    std::size_t eventCount() const;
    std::shared_ptr<ProcessActivityGroup> group(const std::string& processPath) const;

    // After a full load; the table reloads, so no difference.
    const GroupList& rebuild(const std::vector<ActivityEvent>& events);
    // Touched groups lead the table afterwards, in group order.
    GroupListChange applyLiveBatch(const std::vector<ActivityEvent>& batch);
    // Existing rows never move; new groups go to their sorted place.
    GroupListChange appendOlderPage(const std::vector<ActivityEvent>& page);
    // Takes out the events the retention cap dropped; a group left without
    // events leaves the table. No remaining row moves.
    GroupListChange evict(const std::unordered_set<UUID>& ids);
    void clear();

private:
    std::unordered_map<std::string, std::shared_ptr<ProcessActivityGroup>> groups_;
    GroupList sortedGroups_;
};

} // namespace pellmark
