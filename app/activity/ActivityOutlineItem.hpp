// One selectable row of a grouped activity list: a whole process group, or
// a single recorded event. Held by value, so a selection neither keeps a
// group alive nor changes when the group takes new events.
#pragma once

#include <optional>
#include <string>

#include "app/activity/ProcessActivityGroup.hpp"

namespace pellmark {

struct ActivityOutlineItem {
    bool isExpandable = false;
    std::string processPath;
    // None for a group: a decision on it covers every file of the process.
    std::optional<std::string> targetPath;

    static ActivityOutlineItem of(const ProcessActivityGroup& group) {
        return {group.isExpandable(), group.processPath(), std::nullopt};
    }
    static ActivityOutlineItem of(const ActivityEvent& event) { return {false, event.processPath, event.targetPath}; }

    bool operator==(const ActivityOutlineItem&) const = default;
};

} // namespace pellmark
