// The identity of an accessing process as `process_identities` keys it: the
// path with the signing and team identifiers. An empty identifier counts as
// none, so both share one row; the two key texts ("1:" + identifier, or
// "0:") are what the table's uniqueness is built on, since its identifier
// columns may be NULL.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/model/ActivityEvent.hpp"
#include "core/model/Hashing.hpp"

namespace pellmark {

struct ProcessIdentityKey {
    std::string processPath;
    std::optional<std::string> signingID;
    std::optional<std::string> teamID;
    std::string signingIDKey;
    std::string teamIDKey;

    static ProcessIdentityKey make(std::string processPath, const std::optional<std::string>& signingID,
                                   const std::optional<std::string>& teamID) {
        ProcessIdentityKey key;
        key.processPath = std::move(processPath);
        if (signingID && !signingID->empty()) key.signingID = signingID;
        if (teamID && !teamID->empty()) key.teamID = teamID;
        key.signingIDKey = key.signingID ? "1:" + *key.signingID : "0:";
        key.teamIDKey = key.teamID ? "1:" + *key.teamID : "0:";
        return key;
    }

    static ProcessIdentityKey of(const ActivityEvent& event) {
        if (!event.processInfo) return make(event.processPath, std::nullopt, std::nullopt);
        return make(event.processPath, event.processInfo->signingId, event.processInfo->teamId);
    }

    bool operator==(const ProcessIdentityKey&) const = default;
};

} // namespace pellmark

template <>
struct std::hash<pellmark::ProcessIdentityKey> {
    std::size_t operator()(const pellmark::ProcessIdentityKey& key) const noexcept {
        return pellmark::hashFields(key.processPath, key.signingID, key.teamID, key.signingIDKey, key.teamIDKey);
    }
};
