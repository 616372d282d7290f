// What one process did to a group of paths within a short stretch of time,
// as the daemon's pattern aggregator streams it: the smallest glob covering
// the paths, reads and writes counted, first and last seen, a few sample
// paths. The application turns a pattern into an allow or block rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"
#include "foundation/coding/UUID.hpp"
#include "core/model/ActionCounts.hpp"
#include "core/model/Rule.hpp"

namespace pellmark {

struct AccessPattern {
    UUID id;
    std::string processPath;
    std::optional<std::string> signingId;
    std::optional<std::string> teamId;
    std::string pathGlob;
    ActionCounts actionCounts;
    Date firstSeen;
    Date lastSeen;
    std::vector<std::string> samplePaths;
    std::int64_t eventCount = 0;

    // A copy with another glob, taken as given; the id stays.
    AccessPattern withPathGlob(std::string glob) const;

    // Only reads, only writes, or `any` for both or neither.
    FileOperation inferredOperation() const;

    // A user rule for this pattern's process, built field by field: the
    // trimmed signing identifier if there is one, else the trimmed team
    // identifier, and always the process path as an untouched glob.
    Rule makeUserRule(PathPattern targetPattern, Decision decision) const;

    bool operator==(const AccessPattern&) const = default;
};

template <>
struct Codable<AccessPattern> {
    static Value encode(const AccessPattern& pattern);
    static AccessPattern decode(const ValueDecoder& decoder);
};

} // namespace pellmark
