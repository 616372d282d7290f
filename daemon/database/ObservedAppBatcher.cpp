/*
 * Accumulates per-application observation counters in memory and adds them to application_profiles
 * rows in batches. recordObservation folds each observation into pending_ under mutex_, counting a
 * process inside a claimed bundle under the bundle's identity, and notes unknown identities as
 * discoveries. flush swaps the pending maps out, creates missing profiles through the repository,
 * then writes all counters in one transaction. A failed write puts the batch back ahead of newer
 * counters, and a bound on pending identities drops the oldest, counting the lost observations.
 */
#include "daemon/database/ObservedAppBatcher.hpp"

#include <algorithm>
#include <cctype>

#include "foundation/coding/JsonCoding.hpp"
#include "core/model/PellmarkConstants.hpp"
#include "core/policy/BundlePathResolver.hpp"
#include "daemon/database/Sql.hpp"
#include "daemon/database/WeakPeriodicFlush.hpp"

namespace pellmark {

namespace {

const log::Logger& logger() { return PellmarkConstants::logger("observed-apps"); }

// Earlier in the order teamID, signingID, certificateHash, path.
bool isStronger(IdentityTier tier, IdentityTier than) { return static_cast<int>(tier) < static_cast<int>(than); }

bool endsWithAppIgnoringCase(std::string_view path) {
    constexpr std::string_view suffix = ".app";
    if (path.size() < suffix.size()) return false;
    // The last four characters are compared case-insensitively against the lowercase suffix, so
    // "Foo.APP" matches.
    return std::equal(suffix.begin(), suffix.end(), path.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char s, char c) { return s == std::tolower(static_cast<unsigned char>(c)); });
}

bool isInsideBundle(const std::string& processPath, const std::string& bundlePath) {
    // A process counts as inside a bundle when the resolver mapped it to another path, or when its
    // own path ends in .app. A bare executable that resolves to itself does not count.
    return bundlePath != processPath || endsWithAppIgnoringCase(processPath);
}

// Adds one batch to an existing row. first_seen_at keeps the earlier time and last_seen_at the
// later, each taking the batch's time when the column is NULL. The signature column is replaced
// only when a result is bound, and the three counters are added. writeCounts binds each time three
// times and the data twice.
constexpr const char* writeCountsSql = "    UPDATE application_profiles SET\n"
                                       "        first_seen_at = CASE\n"
                                       "            WHEN first_seen_at IS NULL THEN ?\n"
                                       "            WHEN ? < first_seen_at THEN ?\n"
                                       "            ELSE first_seen_at\n"
                                       "        END,\n"
                                       "        last_seen_at = CASE\n"
                                       "            WHEN last_seen_at IS NULL THEN ?\n"
                                       "            WHEN ? > last_seen_at THEN ?\n"
                                       "            ELSE last_seen_at\n"
                                       "        END,\n"
                                       "        observed_signature_result_data = CASE\n"
                                       "            WHEN ? IS NULL THEN observed_signature_result_data\n"
                                       "            ELSE ?\n"
                                       "        END,\n"
                                       "        total_event_count = total_event_count + ?,\n"
                                       "        blocked_count = blocked_count + ?,\n"
                                       "        allowed_count = allowed_count + ?\n"
                                       "    WHERE identity_tier = ? AND identity_value = ?";

// The stored JSON of a result; none when it cannot be encoded, which keeps
// the stored column as it is.
std::optional<Bytes> signatureData(const SignatureValidationResult& result) {
    try {
        const std::string text = json::encode(result);
        return Bytes(text.begin(), text.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// A requested bound of zero becomes one, for each of the three bounds.
ObservedAppBatcher::ObservedAppBatcher(std::shared_ptr<ApplicationProfileRepository> profileRepository,
                                       std::shared_ptr<DatabaseManager> databaseManager,
                                       std::size_t maxPendingIdentities, std::size_t maxKnownIdentities)
    : profileRepository_(std::move(profileRepository)), databaseManager_(std::move(databaseManager)),
      maxPendingIdentities_(std::max<std::size_t>(1, maxPendingIdentities)),
      knownIdentities_(std::max<std::size_t>(1, maxKnownIdentities)),
      knownBundlePaths_(std::max<std::size_t>(1, maxKnownIdentities)) {}

// Each profile marks its identity as known. For a shared bundle path, the claim goes to the
// strongest tier whatever the order of profiles: a team-identifier profile beats a path profile of
// the same bundle.
void ObservedAppBatcher::seedKnownIdentities(const std::vector<ApplicationProfile>& profiles) {
    std::lock_guard lock(mutex_);
    for (const ApplicationProfile& profile : profiles) {
        const IdentityKey key{profile.identityTier, profile.identityValue};
        knownIdentities_.insertOrAssign(key, {});
        if (!profile.bundlePath) continue;
        IdentityKey* claimed = knownBundlePaths_.find(*profile.bundlePath);
        if (!claimed) {
            knownBundlePaths_.insertOrAssign(*profile.bundlePath, key);
        } else if (isStronger(key.tier, claimed->tier)) {
            *claimed = key;
        }
    }
}

// The first claim stays; unlike seeding, a later identity never replaces it.
void ObservedAppBatcher::rememberBundlePathLocked(const std::string& bundlePath, const IdentityKey& key) {
    knownBundlePaths_.insertIfAbsent(bundlePath, key);
}

void ObservedAppBatcher::recordObservation(IdentityTier tier, const std::string& value, Decision decision,
                                           Date timestamp, const std::string& processPath,
                                           const std::optional<SignatureValidationResult>& observedSignatureResult) {
    const std::string bundlePath = BundlePathResolver::resolve(processPath);
    const bool insideBundle = isInsideBundle(processPath, bundlePath);
    IdentityKey key{tier, value};
    bool startedDropping = false;
    {
        std::lock_guard lock(mutex_);
        if (insideBundle) {
            // The application's known identity counts for every process of
            // its bundle.
            const IdentityKey* known = knownBundlePaths_.find(bundlePath);
            // A process of a bundle claimed by another identity, such as a differently signed
            // helper, is counted under the claiming identity. An unclaimed bundle is claimed only
            // by an identity already known.
            if (known && *known != key) {
                key = *known;
            } else if (knownIdentities_.contains(key)) {
                rememberBundlePathLocked(bundlePath, key);
            }
        }
        if (auto counts = pending_.find(key); counts != pending_.end()) {
            counts.value().add(decision, timestamp);
        } else {
            pending_.emplace(key, ObservedAppCounts::first(decision, timestamp));
        }
        // Looking the identity up keeps it among the recently used.
        if (!knownIdentities_.find(key)) {
            // try_emplace keeps the first process path and signature result seen for an
            // undiscovered identity.
            pendingDiscoveries_.try_emplace(key, PendingDiscovery{processPath, observedSignatureResult});
        }
        if (observedSignatureResult) pendingObservedSignatureResults_.insert_or_assign(key, *observedSignatureResult);
        startedDropping = enforceBoundLocked();
    }
    // This is logged outside mutex_, and only when this call began a run of drops.
    if (startedDropping) {
        logger().error("{} applications pending while writes fail: dropping the counters of the oldest",
                       maxPendingIdentities_);
    }
}

bool ObservedAppBatcher::enforceBoundLocked() {
    bool started = false;
    while (pending_.size() > maxPendingIdentities_) {
        const auto oldest = pending_.begin();
        const IdentityKey key = oldest->first;
        // started is true only for the first drop since the last successful write, so the error is
        // logged once per outage even when many entries are dropped.
        started = started || droppedSinceLastWrite_ == 0;
        // totalEvents counts every observation of the entry, so the drop counters measure
        // observations, not identities.
        droppedObservationCount_ += static_cast<std::uint64_t>(oldest->second.totalEvents);
        droppedSinceLastWrite_ += static_cast<std::uint64_t>(oldest->second.totalEvents);
        pending_.erase(oldest);
        // A dropped identity's discovery and signature result go with it, so nothing pending
        // remains without counters.
        pendingDiscoveries_.erase(key);
        pendingObservedSignatureResults_.erase(key);
    }
    return started;
}

void ObservedAppBatcher::flush() {
    Batch batch;
    {
        std::lock_guard lock(mutex_);
        // A non-zero flushingCount_ means another flush holds a batch; this call returns rather
        // than overlapping it.
        if (pending_.empty() || flushingCount_ != 0) return;
        batch.counts.swap(pending_);
        batch.discoveries.swap(pendingDiscoveries_);
        batch.signatureResults.swap(pendingObservedSignatureResults_);
        // Recording continues into the emptied maps while the batch is written outside the lock.
        flushingCount_ = batch.counts.size();
    }

    // Profiles first, so that new applications get their first counters in
    // this same flush.
    DiscoveryOutcome discovered = createDiscoveredProfiles(batch.discoveries);

    // An application whose profile could not be made keeps its counters
    // for the next flush (an update would find no row and lose them); the
    // others are written now, to the identity their profile has.
    Batch retry;
    Counts writable;
    SignatureResults writableResults;
    for (auto& [key, counts] : batch.counts) {
        const auto result = batch.signatureResults.find(key);
        // A failed profile's counters and signature result go to the retry batch, which is
        // requeued only after the other counters are written.
        if (discovered.failedKeys.contains(key)) {
            retry.counts.emplace(key, counts);
            if (result != batch.signatureResults.end()) retry.signatureResults.insert_or_assign(key, result->second);
            continue;
        }
        const auto storedUnder = discovered.storedUnder.find(key);
        // Several keys can share one stored identity, for example two process identities whose
        // bundle profile carries a team identifier. Their counters then merge into one update.
        const IdentityKey& target = storedUnder == discovered.storedUnder.end() ? key : storedUnder->second;
        if (auto existing = writable.find(target); existing != writable.end()) {
            existing.value().merge(counts);
        } else {
            writable.emplace(target, counts);
        }
        // When several keys share a target, the last one visited supplies the signature result.
        if (result != batch.signatureResults.end()) writableResults.insert_or_assign(target, result->second);
    }
    // Only failed discoveries are retried; successful ones now have profiles.
    for (const auto& [key, discovery] : batch.discoveries) {
        if (discovered.failedKeys.contains(key)) retry.discoveries.emplace(key, discovery);
    }

    try {
        writeCounts(writable, writableResults);
    } catch (...) {
        // A failed write requeues the whole batch, including counters of profiles just created.
        // The created profiles stay in the database.
        requeueFlushing(std::move(batch));
        throw;
    }
    std::uint64_t droppedDuringOutage = 0;
    {
        std::lock_guard lock(mutex_);
        // The swap reads the count and zeroes it under the lock, so each outage's total is
        // reported once.
        std::swap(droppedDuringOutage, droppedSinceLastWrite_);
    }
    if (droppedDuringOutage != 0) {
        logger().notice("Application counters are written again; {} observations were dropped while writes failed",
                        droppedDuringOutage);
    }
    // The counters were written first, so a discovery failure delays only the failed applications.
    // Their entries are requeued, which also clears flushingCount_, before the first error is
    // rethrown.
    if (discovered.firstError) {
        requeueFlushing(std::move(retry));
        std::rethrow_exception(discovered.firstError);
    }
    std::lock_guard lock(mutex_);
    flushingCount_ = 0;
}

ObservedAppBatcher::DiscoveryOutcome ObservedAppBatcher::createDiscoveredProfiles(const Discoveries& discoveries) {
    DiscoveryOutcome outcome;
    for (const auto& [key, discovery] : discoveries) {
        const std::string bundlePath = BundlePathResolver::resolve(discovery.processPath);
        const std::optional<std::string> signingID =
            key.tier == IdentityTier::signingID ? std::optional(key.value) : std::nullopt;
        const std::string displayName = BundlePathResolver::extractDisplayNameFromPath(bundlePath, signingID);
        IdentityKey stored = key;
        try {
            const ApplicationProfile profile = profileRepository_->findOrCreate(
                key.tier, key.value, displayName, bundlePath, discovery.observedSignatureResult, true);
            stored = IdentityKey{profile.identityTier, profile.identityValue};
        } catch (...) {
            // One application's profile must not hold back the others.
            outcome.failedKeys.insert(key);
            if (!outcome.firstError) outcome.firstError = std::current_exception();
            continue;
        }
        // The profile of the bundle may carry a stronger identity than the
        // process's own; the counters belong to the identity that has a row.
        if (stored != key) outcome.storedUnder.emplace(key, stored);
        // The lock is taken per profile, after the repository call, so recording is not held up
        // while profiles are created.
        std::lock_guard lock(mutex_);
        knownIdentities_.insertOrAssign(stored, {});
        // The bundle is claimed for the stored identity, so later processes of the bundle count
        // under the identity that has a row.
        if (isInsideBundle(discovery.processPath, bundlePath)) rememberBundlePathLocked(bundlePath, stored);
    }
    return outcome;
}

void ObservedAppBatcher::writeCounts(const Counts& counts, const SignatureResults& signatureResults) {
    if (counts.empty()) return;
    databaseManager_->write([&](SQLite::Database& db) {
        // One prepared statement is rebound for each identity inside a single transaction, so all
        // updates commit or none does.
        SQLite::Statement update(db, writeCountsSql);
        for (const auto& [key, c] : counts) {
            std::optional<Bytes> data;
            if (const auto result = signatureResults.find(key); result != signatureResults.end()) {
                data = signatureData(result->second);
            }
            // An identity with no result, or one that cannot be encoded, binds NULL twice and
            // leaves the stored signature as it is.
            sql::rebind(update, {c.firstSeen, c.firstSeen, c.firstSeen, c.lastSeen, c.lastSeen, c.lastSeen, data, data,
                                 c.totalEvents, c.blocked, c.allowed, rawValue(key.tier), key.value});
            update.exec();
        }
    });
}

void ObservedAppBatcher::requeueFlushing(Batch batch) {
    bool startedDropping = false;
    {
        std::lock_guard lock(mutex_);
        // The batch is older than what was recorded meanwhile: it goes
        // first, merged with the newer counters of the same applications.
        Counts merged = std::move(batch.counts);
        // The batch's order comes first, and a newer entry for the same identity merges into the
        // older one. A requeued application therefore stays among the oldest and is dropped first
        // by the bound. For example, batch {A:3} with pending {B:1, A:2} gives {A:5, B:1}.
        for (auto& [key, newer] : pending_) {
            if (auto older = merged.find(key); older != merged.end()) {
                older.value().merge(newer);
            } else {
                merged.emplace(key, newer);
            }
        }
        pending_.swap(merged);
        for (auto& [key, discovery] : batch.discoveries) {
            // A discovery is skipped when another was recorded during the flush or its identity
            // has become known since.
            if (pendingDiscoveries_.contains(key) || knownIdentities_.contains(key)) continue;
            pendingDiscoveries_.emplace(key, std::move(discovery));
        }
        // A result recorded during the flush is newer than the batch's.
        for (auto& [key, result] : batch.signatureResults) {
            pendingObservedSignatureResults_.try_emplace(key, std::move(result));
        }
        // Requeueing can push pending_ past its bound, and then the batch's entries, being oldest,
        // are the first dropped.
        startedDropping = enforceBoundLocked();
        flushingCount_ = 0;
    }
    if (startedDropping) {
        logger().error("{} applications pending while writes fail: dropping the counters of the oldest",
                       maxPendingIdentities_);
    }
}

std::stop_source ObservedAppBatcher::startPeriodicFlush(Executor& executor, SleepFunction sleep,
                                                        double intervalSeconds) {
    // weak_from_this needs the batcher to be owned by a shared_ptr; otherwise the weak pointer it
    // passes is empty.
    return startWeakPeriodicFlush(weak_from_this(), &ObservedAppBatcher::flush, executor, std::move(sleep),
                                  intervalSeconds);
}

std::size_t ObservedAppBatcher::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::size_t ObservedAppBatcher::pendingDiscoveryCount() const {
    std::lock_guard lock(mutex_);
    return pendingDiscoveries_.size();
}

std::optional<ObservedAppCounts> ObservedAppBatcher::pendingCounts(IdentityTier tier, const std::string& value) const {
    std::lock_guard lock(mutex_);
    const auto found = pending_.find(IdentityKey{tier, value});
    if (found == pending_.end()) return std::nullopt;
    return found->second;
}

std::optional<SignatureValidationResult> ObservedAppBatcher::pendingSignatureResult(IdentityTier tier,
                                                                                     const std::string& value) const {
    std::lock_guard lock(mutex_);
    const auto found = pendingObservedSignatureResults_.find(IdentityKey{tier, value});
    if (found == pendingObservedSignatureResults_.end()) return std::nullopt;
    return found->second;
}

bool ObservedAppBatcher::isKnownIdentity(IdentityTier tier, const std::string& value) const {
    std::lock_guard lock(mutex_);
    return knownIdentities_.contains(IdentityKey{tier, value});
}

std::optional<IdentityKey> ObservedAppBatcher::knownIdentity(const std::string& bundlePath) const {
    std::lock_guard lock(mutex_);
    // The lookup uses peek, not the find that recording uses to keep entries recent.
    const IdentityKey* found = knownBundlePaths_.peek(bundlePath);
    if (!found) return std::nullopt;
    return *found;
}

std::uint64_t ObservedAppBatcher::droppedObservationCount() const {
    std::lock_guard lock(mutex_);
    return droppedObservationCount_;
}

// These identities were evicted from the bounded cache, and an evicted identity is treated as
// undiscovered when next observed.
std::uint64_t ObservedAppBatcher::forgottenIdentityCount() const {
    std::lock_guard lock(mutex_);
    return knownIdentities_.evictions();
}

std::uint64_t ObservedAppBatcher::forgottenBundlePathCount() const {
    std::lock_guard lock(mutex_);
    return knownBundlePaths_.evictions();
}

} // namespace pellmark
