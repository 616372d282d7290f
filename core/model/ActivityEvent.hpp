// One answered access: what happened, who did it to which path, when, what
// was answered and why. Made by the extension right after it answered the
// kernel; never changed afterwards.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "core/model/Decision.hpp"
#include "core/model/DecisionSource.hpp"
#include "core/model/ESEventType.hpp"
#include "core/policy/ProcessInfo.hpp"

namespace pellmark {

struct ActivityEvent {
    UUID id;
    ESEventType type = ESEventType::authOpen;
    std::string processPath;
    // For a refused suspension, the executable path of the protected process.
    std::string targetPath;
    Date timestamp;
    Decision decision;
    // Absent when no description of the process could be made.
    std::optional<ProcessInfo> processInfo;
    DecisionSource source;

    // A copy whose two paths are in canonical composition (NFC), so that
    // path prefixes compare alike however the file system spelt them.
    // Nothing else is done to the paths.
    ActivityEvent withNormalizedPaths() const;

    bool operator==(const ActivityEvent&) const = default;
};

template <>
struct Codable<ActivityEvent> {
    static Value encode(const ActivityEvent& event);
    static ActivityEvent decode(const ValueDecoder& decoder);
};

} // namespace pellmark

template <>
struct std::hash<pellmark::ActivityEvent> {
    std::size_t operator()(const pellmark::ActivityEvent& event) const noexcept;
};
