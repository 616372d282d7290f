/*
 * Decides in memory whether one activity event passes a filter. The main function checks each
 * optional criterion in turn and rejects at the first one that fails, and a criterion that is
 * absent never rejects. Two local helpers support it: one maps the event type onto the filter's
 * operation set, and the other does the ASCII case-insensitive substring search over both paths.
 */
#include "core/model/ActivityFilterMatching.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/model/SystemProcessFolders.hpp"

namespace pellmark {
namespace {

// An open counts as a read, and a write notification, an unlink or a rename counts as a write. Any
// other event type passes only through the any entry.
bool operationAccepted(const std::unordered_set<FileOperation>& operations, ESEventType type) {
    if (operations.contains(FileOperation::any)) return true;
    switch (type) {
    case ESEventType::authOpen: return operations.contains(FileOperation::read);
    case ESEventType::notifyWrite:
    case ESEventType::authUnlink:
    case ESEventType::authRename: return operations.contains(FileOperation::write);
    default: return false;
    }
}

// The cast through unsigned char keeps bytes above 127 out of std::tolower as negative values,
// which it does not accept.
char lowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// std::search finds an empty part at the start of the text, so an empty part always matches here.
// The caller rejects an empty query before it gets this far.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b) { return lowerAscii(a) == lowerAscii(b); }) != text.end();
}

} // namespace

bool activityFilterAccepts(const ActivityFilter& filter, const ActivityEvent& event) {
    if (filter.alertHistoryOnly) return false;
    // A set that is present but empty rejects every event before the type is looked at.
    if (filter.operations && (filter.operations->empty() || !operationAccepted(*filter.operations, event.type))) {
        return false;
    }
    if (filter.processPathPrefix && !event.processPath.starts_with(*filter.processPathPrefix)) return false;
    if (filter.targetPathPrefix && !event.targetPath.starts_with(*filter.targetPathPrefix)) return false;
    // Only the process path is tested against the system folders; the target path plays no part
    // here.
    if (filter.excludeSystemPaths) {
        for (const std::string_view folder : systemProcessFolders) {
            if (event.processPath.starts_with(folder)) return false;
        }
    }
    if (filter.includeDecisions && !filter.includeDecisions->contains(event.decision)) return false;
    // Both bounds are inclusive, so an event stamped exactly at startDate or endDate passes.
    if (filter.startDate && event.timestamp < *filter.startDate) return false;
    if (filter.endDate && event.timestamp > *filter.endDate) return false;
    // For example, the query "ssh" matches the target path "/home/a/.SSH/config".
    if (filter.searchQuery) {
        if (filter.searchQuery->empty()) return false;
        if (!containsIgnoringAsciiCase(event.processPath, *filter.searchQuery) &&
            !containsIgnoringAsciiCase(event.targetPath, *filter.searchQuery)) {
            return false;
        }
    }
    return true;
}

} // namespace pellmark
