// Per-application counters of observed file accesses (how many, how many
// blocked or allowed, first and last time), the latest signature result
// observed per application, and the applications seen without a profile.
// Each flush (every 5 s in the daemon) creates the missing profiles, then
// adds the counters to the profiles' rows in one transaction with one
// prepared statement; memory holds one entry per application, not per
// event.
//
// State: everything below `mutex_`, which is never held while the
// database works. At most one flush works at a time; a flush that finds
// another working returns at once. Observations recorded during a flush go
// to the pending collections and are written by the next one.
//
// Failures: a discovery whose profile cannot be created stays pending (with
// its counters and signature result) while every other application's
// counters are still written; a failed counter write puts the whole batch
// back. Signature results recorded meanwhile are newer than the batch's and
// win. While writes keep failing, at most `maxPendingIdentities`
// applications are kept: beyond that the oldest are dropped, counted and
// logged.
//
// Known identities and bundle paths: at most `maxKnownIdentities` of each
// are remembered, the least recently used dropped (and counted) beyond
// that, since any local user can make new ones by running new programs.
// Forgetting costs no counts: an identity no longer known is discovered
// again, and finding its profile changes nothing; a process of a forgotten
// bundle is counted for the profile its discovery finds by bundle path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <tsl/ordered_map.h>

#include "foundation/concurrency/Executor.hpp"
#include "foundation/containers/LRUCache.hpp"
#include "foundation/concurrency/PeriodicFlushLoop.hpp"
#include "core/policy/ApplicationProfile.hpp"
#include "daemon/database/ApplicationProfileRepository.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/IdentityKey.hpp"
#include "daemon/database/ObservedAppCounts.hpp"
#include "daemon/database/PendingDiscovery.hpp"

namespace pellmark {

class ObservedAppBatcher : public std::enable_shared_from_this<ObservedAppBatcher> {
public:
    // Far more applications than a machine runs; a few megabytes.
    static constexpr std::size_t defaultMaxPendingIdentities = 10000;
    // Far more applications than a machine has; about two megabytes.
    static constexpr std::size_t defaultMaxKnownIdentities = 10000;

    // Kept in the order identities were first recorded, oldest first.
    using Counts = tsl::ordered_map<IdentityKey, ObservedAppCounts>;
    using Discoveries = tsl::ordered_map<IdentityKey, PendingDiscovery>;
    using SignatureResults = std::unordered_map<IdentityKey, SignatureValidationResult>;

    ObservedAppBatcher(std::shared_ptr<ApplicationProfileRepository> profileRepository,
                       std::shared_ptr<DatabaseManager> databaseManager,
                       std::size_t maxPendingIdentities = defaultMaxPendingIdentities,
                       std::size_t maxKnownIdentities = defaultMaxKnownIdentities);

    // Marks the profiles' identities known and learns their bundle paths;
    // among profiles sharing a bundle path the strongest tier wins, then
    // the first listed.
    void seedKnownIdentities(const std::vector<ApplicationProfile>& profiles);

    // Counts one decision for the identity, or for the known identity that
    // stands for the process's application bundle. Never waits and touches
    // no database.
    void recordObservation(IdentityTier tier, const std::string& value, Decision decision, Date timestamp,
                           const std::string& processPath,
                           const std::optional<SignatureValidationResult>& observedSignatureResult);

    // Creates the profiles of the pending discoveries, then writes the
    // counters. Returns at once when nothing is pending or another flush
    // works. Throws DatabaseError::queryFailed ("write") after putting back
    // what it could not write.
    void flush();

    // Flushes every interval on the executor until the returned source is
    // stopped; a failed flush is tried again at the next tick. The loop
    // holds the batcher weakly.
    std::stop_source startPeriodicFlush(Executor& executor, SleepFunction sleep, double intervalSeconds = 5.0);

    std::size_t pendingCount() const;
    std::size_t pendingDiscoveryCount() const;
    std::optional<ObservedAppCounts> pendingCounts(IdentityTier tier, const std::string& value) const;
    std::optional<SignatureValidationResult> pendingSignatureResult(IdentityTier tier, const std::string& value) const;
    bool isKnownIdentity(IdentityTier tier, const std::string& value) const;
    std::optional<IdentityKey> knownIdentity(const std::string& bundlePath) const;
    // Observations given up because too many applications were pending
    // while writes failed.
    std::uint64_t droppedObservationCount() const;
    // Known identities and known bundle paths forgotten to make room.
    std::uint64_t forgottenIdentityCount() const;
    std::uint64_t forgottenBundlePathCount() const;

private:
    struct Batch {
        Counts counts;
        Discoveries discoveries;
        SignatureResults signatureResults;
    };

    // The keys whose profile could not be made, and the first error; and
    // the keys whose discovery found the profile of another identity (by
    // bundle path), with that identity.
    struct DiscoveryOutcome {
        std::unordered_set<IdentityKey> failedKeys;
        std::exception_ptr firstError;
        std::unordered_map<IdentityKey, IdentityKey> storedUnder;
    };

    DiscoveryOutcome createDiscoveredProfiles(const Discoveries& discoveries);
    void writeCounts(const Counts& counts, const SignatureResults& signatureResults);
    void requeueFlushing(Batch batch);
    // Drops the oldest identities beyond the bound; true when this starts a
    // run of drops. Called under mutex_.
    bool enforceBoundLocked();
    void rememberBundlePathLocked(const std::string& bundlePath, const IdentityKey& key);

    const std::shared_ptr<ApplicationProfileRepository> profileRepository_;
    const std::shared_ptr<DatabaseManager> databaseManager_;
    const std::size_t maxPendingIdentities_;

    mutable std::mutex mutex_;
    // Guarded by mutex_:
    Counts pending_;
    Discoveries pendingDiscoveries_;
    SignatureResults pendingObservedSignatureResults_;
    std::size_t flushingCount_ = 0;
    LRUCache<IdentityKey, std::monostate> knownIdentities_;
    LRUCache<std::string, IdentityKey> knownBundlePaths_;
    std::uint64_t droppedObservationCount_ = 0;
    std::uint64_t droppedSinceLastWrite_ = 0;
};

} // namespace pellmark
