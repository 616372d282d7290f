// Older activity per tab, a page at a time on demand. A page is checked
// against the ids already held (the live stream or another tab may have
// delivered its events) and enters the groups only as far as the
// retention cap keeps it, so the groups never hold an event twice or one
// the retained events do not.
#include "app/dashboard/DashboardViewModel.hpp"

#include "app/dashboard/DashboardTabs.hpp"
#include "foundation/concurrency/ExceptionText.hpp"

namespace pellmark {

void DashboardViewModel::loadInitialPageIfNeeded(DashboardFilter tab) {
    if (loadedEventCount(tab) > 0) return;
    loadMoreEventsIfNeeded(tab);
}

void DashboardViewModel::loadMoreEventsIfNeeded(DashboardFilter tab) {
    const auto found = tabPagination_.find(tab);
    // A tab without an entry has no first page yet (or it failed): nothing to follow on from.
    if (found == tabPagination_.end()) return;
    auto& page = found->second;
    if (page.loadedCount >= page.totalCount || page.isLoading) return;
    page.isLoading = true;
    const auto offset = page.loadedCount;
    const auto epoch = historyEpoch_;
    std::weak_ptr<DashboardViewModel> weak = weak_from_this();
    connection_.queryActivity(activityFilter(tab), pageSize, offset,
                              [weak, tab, offset, epoch](AsyncResult<ActivityPage> result) {
                                  if (const auto self = weak.lock()) self->mergePage(tab, offset, epoch, std::move(result));
                              });
}

void DashboardViewModel::mergePage(DashboardFilter tab, std::int64_t offset, std::uint64_t epoch,
                                   AsyncResult<ActivityPage> result) {
    // A history load since the request reset the paging and the events;
    // this page continues neither.
    if (epoch != historyEpoch_) return;
    const auto found = tabPagination_.find(tab);
    if (found == tabPagination_.end()) return;
    auto& entry = found->second;
    entry.isLoading = false;
    if (!result.hasValue()) {
        const auto text = exceptionText(result.error());
        logger().error("loadMoreEventsIfNeeded failed: {}", text);
        errors_.send("Failed to load more events: " + text);
        return;
    }
    const auto& page = result.value();
    entry.loadedCount = offset + static_cast<std::int64_t>(page.events.size());
    entry.totalCount = page.totalCount;

    std::unordered_set<UUID> inPage;
    std::vector<ActivityEvent> fresh;
    for (const auto& event : page.events) {
        if (inPage.insert(event.id).second && !seenEventIDs_.contains(event.id)) fresh.push_back(event);
    }
    const auto added = retained_.appendOlder(fresh, retentionCap);
    if (added.empty()) return;
    // appendOlder keeps the first events that fit; the rest are dropped
    // from the groups as well.
    fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(added.size()), fresh.end());
    seenEventIDs_.insert(added.begin(), added.end());
    publishIncremental(groupCache_.appendOlderPage(fresh));
}

std::int64_t DashboardViewModel::loadedEventCount(DashboardFilter tab) const {
    const auto found = tabPagination_.find(tab);
    return found == tabPagination_.end() ? 0 : found->second.loadedCount;
}

std::int64_t DashboardViewModel::totalEventCount(DashboardFilter tab) const {
    const auto found = tabPagination_.find(tab);
    return found == tabPagination_.end() ? 0 : found->second.totalCount;
}

bool DashboardViewModel::hasMoreEvents(DashboardFilter tab) const {
    const auto found = tabPagination_.find(tab);
    return found != tabPagination_.end() && found->second.loadedCount < found->second.totalCount;
}

bool DashboardViewModel::isLoadingPage(DashboardFilter tab) const {
    const auto found = tabPagination_.find(tab);
    return found != tabPagination_.end() && found->second.isLoading;
}

} // namespace pellmark
