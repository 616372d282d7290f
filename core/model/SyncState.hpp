// The extension's own state of rule synchronisation, held in memory by its
// rule cache. Rule evaluation fails open while shouldFailOpen() is true.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "foundation/concurrency/ContinuousClock.hpp"

namespace pellmark {

class SyncState {
public:
    struct Syncing {
        std::int64_t receivedChunks = 0;
        std::int64_t totalChunks = 0;
        bool operator==(const Syncing&) const = default;
    };
    struct Synced {
        std::int64_t ruleCount = 0;
        ContinuousClock::time_point syncedAt;
        bool operator==(const Synced&) const = default;
    };
    struct Failed {
        std::string reason;
        ContinuousClock::time_point failedAt;
        bool operator==(const Failed&) const = default;
    };
    struct AwaitingSync {
        bool operator==(const AwaitingSync&) const = default;
    };
    using Case = std::variant<Syncing, Synced, Failed, AwaitingSync>;

    SyncState() : value_(std::in_place_type<AwaitingSync>) {}
    // Any one of the cases converts to a state. The constraint names the
    // cases outright: asking whether Case is constructible from the argument
    // would, for a SyncState argument, ask again about this constructor.
    template <class Alternative>
        requires(std::is_same_v<Alternative, Syncing> || std::is_same_v<Alternative, Synced> ||
                 std::is_same_v<Alternative, Failed> || std::is_same_v<Alternative, AwaitingSync>)
    SyncState(Alternative value) : value_(std::in_place_type<Alternative>, std::move(value)) {}

    static SyncState syncing(std::int64_t receivedChunks, std::int64_t totalChunks) {
        return SyncState(Syncing{receivedChunks, totalChunks});
    }
    static SyncState synced(std::int64_t ruleCount, ContinuousClock::time_point syncedAt) {
        return SyncState(Synced{ruleCount, syncedAt});
    }
    static SyncState failed(std::string reason, ContinuousClock::time_point failedAt) {
        return SyncState(Failed{std::move(reason), failedAt});
    }
    static SyncState awaitingSync() { return SyncState(AwaitingSync{}); }

    const Case& value() const { return value_; }

    // True before the first complete sync and after a failed one; a sync
    // in progress keeps answering from the rules already held.
    bool shouldFailOpen() const;
    bool hasRules() const;
    std::string statusDescription() const;

    bool operator==(const SyncState&) const = default;

private:
    Case value_;
};

} // namespace pellmark
