// One live-stream subscriber's filter in the form events are matched
// against: path prefixes in canonical composition and the search text
// lower-cased, worked out once per incoming batch rather than per event.
//
// Every test must pass, in this order: operations, system paths, process
// prefix, target prefix, decisions, search text, alert history. Prefixes
// are plain byte prefixes of the composed paths (no component boundary);
// the date range is not applied to live events.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/ActivityEvent.hpp"
#include "core/model/ActivityFilter.hpp"

namespace pellmark {

class ResolvedActivityFilter {
public:
    // The folders "exclude system paths" hides from the live stream, for
    // both the target and the process path: the Debian system tree and the
    // package database.
    static constexpr std::array<std::string_view, 6> systemPathPrefixes = {
        "/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/var/lib/dpkg/",
    };

    static ResolvedActivityFilter resolve(const ActivityFilter& filter);

    // `event` must already have composed paths (withNormalizedPaths).
    bool admits(const ActivityEvent& event) const;

private:
    ActivityFilter filter_;
    std::optional<std::string> normalizedProcessPrefix_;
    std::optional<std::string> normalizedTargetPrefix_;
    std::optional<std::string> searchQuery_;
};

// Whether `text` contains `query` with case folded; an empty query is
// contained in nothing here, since an empty search matches no event.
bool containsCaseInsensitive(std::string_view text, std::string_view query);

} // namespace pellmark
