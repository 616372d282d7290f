/*
 * Implements the profile store on top of DatabaseManager's read and write calls. Plain lookups go
 * through `firstProfile`, which appends a WHERE clause to the record's SELECT and converts the
 * first row. `findOrCreate` instead works on raw records inside one write, so it can edit and
 * rewrite a row before converting it. `ensureProfile` runs the signature check before calling
 * `findOrCreate`. It skips that check only for a known profile that is not path-tier and already
 * has an observed signature.
 */
#include "daemon/database/ApplicationProfileRepository.hpp"

#include "foundation/coding/JsonCoding.hpp"
#include "core/policy/BundlePathResolver.hpp"
#include "daemon/database/ApplicationProfileRecord.hpp"
#include "daemon/database/ConvertedRows.hpp"
#include "daemon/database/LiveColumnUpdate.hpp"

namespace pellmark {

namespace {

// Adapter with the record-taking signature that `convertedRows` and `firstConvertedRow` call.
std::optional<ApplicationProfile> toProfile(const ApplicationProfileRecord& record) {
    return record.toApplicationProfile();
}

// Runs on a database handle the caller already holds, such as inside findOrCreate's write. Unlike
// `firstConvertedRow`, it does not catch a decoding error from `fromRow`, so that error leaves the
// transaction.
std::optional<ApplicationProfileRecord> firstRecord(SQLite::Database& db, const std::string& where,
                                                    const sql::Arguments& arguments) {
    SQLite::Statement rows = sql::prepare(db, records::selectColumns<ApplicationProfileRecord>() + where, arguments);
    if (!rows.executeStep()) return std::nullopt;
    return ApplicationProfileRecord::fromRow(rows);
}

// Opens its own read for a single lookup; a row that does not decode or convert yields no profile.
std::optional<ApplicationProfile> firstProfile(DatabaseManager& manager, const std::string& where,
                                               const sql::Arguments& arguments) {
    return manager.read([&](SQLite::Database& db) {
        SQLite::Statement rows =
            sql::prepare(db, records::selectColumns<ApplicationProfileRecord>() + where, arguments);
        return records::firstConvertedRow<ApplicationProfileRecord>(rows, toProfile);
    });
}

// A record whose id or tier does not convert reports no stored result, so any new result then
// counts as a change.
std::optional<SignatureValidationResult> storedSignatureResult(const ApplicationProfileRecord& record) {
    if (const auto profile = record.toApplicationProfile()) return profile->observedSignatureResult;
    return std::nullopt;
}

// Sets the row's observed signature to `result` unless it holds an equal
// one; true when the row changed. No result never clears a stored one.
bool applyObservedSignatureResult(ApplicationProfileRecord& record,
                                  const std::optional<SignatureValidationResult>& result) {
    // Equal optionals mean nothing to write. For example, a stored result equal to the new one
    // returns false and the row is not rewritten.
    if (!result || storedSignatureResult(record) == result) return false;
    // Clearing first means a failed encode stores NULL rather than the old result; true is still
    // returned, so the row is rewritten.
    record.observedSignatureResultData.reset();
    try {
        const std::string text = json::encode(*result);
        record.observedSignatureResultData = Bytes(text.begin(), text.end());
    } catch (const std::exception&) {
        // Stored as NULL: the profile itself matters more than the result.
    }
    return true;
}

// Used on rows findOrCreate has just read or written. A row whose id or tier text does not convert
// is reported as profileNotFound.
ApplicationProfile converted(const ApplicationProfileRecord& record) {
    if (auto profile = record.toApplicationProfile()) return std::move(*profile);
    throw ApplicationProfileRepositoryError::profileNotFound();
}

// Earlier in the order teamID, signingID, certificateHash, path.
bool isStronger(IdentityTier tier, IdentityTier than) { return static_cast<int>(tier) < static_cast<int>(than); }

// Restricts the bundle-path fallback to rows with these four tier texts, so the `enumFromRaw`
// result dereferenced in findOrCreate always has a value.
constexpr const char* knownTiers = " AND identity_tier IN ('teamID', 'signingID', 'certificateHash', 'path')";

} // namespace

ApplicationProfileRepository::ApplicationProfileRepository(std::shared_ptr<DatabaseManager> databaseManager,
                                                           std::shared_ptr<const SignatureValidator> validator,
                                                           std::shared_ptr<const BundleOpener> bundles,
                                                           std::function<Date()> clock)
    : databaseManager_(std::move(databaseManager)), validator_(std::move(validator)), bundles_(std::move(bundles)),
      clock_(std::move(clock)) {}

// Sorting happens in SQL; rows that do not convert are left out of the result rather than failing
// the listing.
std::vector<ApplicationProfile> ApplicationProfileRepository::fetchAll() const {
    return databaseManager_->read([](SQLite::Database& db) {
        SQLite::Statement rows(db, records::selectColumns<ApplicationProfileRecord>() + " ORDER BY display_name");
        return records::convertedRows<ApplicationProfileRecord>(rows, toProfile);
    });
}

std::optional<ApplicationProfile> ApplicationProfileRepository::fetch(const UUID& id) const {
    return firstProfile(*databaseManager_, " WHERE id = ?", {id});
}

std::optional<ApplicationProfile> ApplicationProfileRepository::fetch(IdentityTier identityTier,
                                                                      const std::string& identityValue) const {
    return firstProfile(*databaseManager_, " WHERE identity_tier = ? AND identity_value = ?",
                        {rawValue(identityTier), identityValue});
}

std::optional<ApplicationProfile> ApplicationProfileRepository::fetchByBundlePath(const std::string& bundlePath) const {
    // With several rows sharing a path, LIMIT 1 returns whichever the database yields first.
    return firstProfile(*databaseManager_, " WHERE bundle_path = ? LIMIT 1", {bundlePath});
}

void ApplicationProfileRepository::insert(const ApplicationProfile& profile) const {
    const ApplicationProfileRecord row = ApplicationProfileRecord::from(profile);
    try {
        databaseManager_->write([&](SQLite::Database& db) { records::insert(db, row); });
    } catch (const DatabaseError& error) {
        // Only a uniqueness failure, recognised by its message text, becomes duplicateIdentity,
        // named with the profile's tier and value; every other DatabaseError is rethrown as is.
        if (error.message().find("UNIQUE constraint failed") == std::string::npos) throw;
        throw ApplicationProfileRepositoryError::duplicateIdentity(profile.identityTier, profile.identityValue);
    }
}

void ApplicationProfileRepository::update(const ApplicationProfile& profile) const {
    const ApplicationProfileRecord row = ApplicationProfileRecord::from(profile);
    databaseManager_->write([&](SQLite::Database& db) { records::updateLiveColumns(db, row); });
}

void ApplicationProfileRepository::deleteProfile(const UUID& id) const {
    // The id is compared with the global profile's id before any write. Deleting an id with no row
    // runs the DELETE and ignores its count.
    if (id == ApplicationProfile::globalProfile().id) {
        throw ApplicationProfileRepositoryError::cannotDeleteGlobalProfile();
    }
    databaseManager_->write(
        [&](SQLite::Database& db) { sql::execute(db, "DELETE FROM application_profiles WHERE id = ?", {id}); });
}

ApplicationProfile ApplicationProfileRepository::findOrCreate(
    IdentityTier identityTier, const std::string& identityValue, const std::string& displayName,
    const std::string& bundlePath, const std::optional<SignatureValidationResult>& observedSignatureResult,
    bool fallBackToBundlePath) const {
    // Read once, before the write, so every timestamp set in this call is the same instant.
    const Date now = clock_();
    return databaseManager_->write([&](SQLite::Database& db) -> ApplicationProfile {
        // `changed` is taken by value. The signature is applied before the `||`, so it is always
        // applied even when the row already changed for another reason.
        const auto refresh = [&](ApplicationProfileRecord& row, bool changed) {
            changed = applyObservedSignatureResult(row, observedSignatureResult) || changed;
            if (!changed) return;
            row.updatedAt = now;
            records::updateLiveColumns(db, row);
        };

        if (auto row = firstRecord(db, " WHERE identity_tier = ? AND identity_value = ?",
                                   {rawValue(identityTier), identityValue})) {
            // Only a missing bundle path is filled; a stored path that differs from the caller's
            // is kept.
            const bool addsBundlePath = !row->bundlePath;
            if (addsBundlePath) row->bundlePath = bundlePath;
            refresh(*row, addsBundlePath);
            return converted(*row);
        }

        if (fallBackToBundlePath) {
            if (auto row = firstRecord(db, std::string(" WHERE bundle_path = ?") + knownTiers + " LIMIT 1",
                                       {bundlePath})) {
                // Uses the order in the comment above `isStronger`. A row stored as path, matched
                // by a signingID caller, takes the caller's tier and value. A teamID row matched
                // by a path caller keeps its identity, and only its signature may be refreshed.
                const bool upgrades = isStronger(identityTier, *enumFromRaw<IdentityTier>(row->identityTier));
                if (upgrades) {
                    row->identityTier = std::string(rawValue(identityTier));
                    row->identityValue = identityValue;
                }
                refresh(*row, upgrades);
                return converted(*row);
            }
        }

        // A new row gets a random id and `now` for both created and updated. Counters and
        // first/last-seen stay at their defaults.
        const ApplicationProfile created{.id = UUID::random(),
                                         .displayName = displayName,
                                         .identityTier = identityTier,
                                         .identityValue = identityValue,
                                         .bundlePath = bundlePath,
                                         .observedSignatureResult = observedSignatureResult,
                                         .createdAt = now,
                                         .updatedAt = now};
        // Inserted inside the same transaction. A uniqueness failure here is not turned into
        // duplicateIdentity the way `insert` does.
        records::insert(db, ApplicationProfileRecord::from(created));
        // Returns the profile built in memory; the inserted row is not read back.
        return created;
    });
}

ApplicationProfile ApplicationProfileRepository::ensureProfile(const std::string& bundlePath) const {
    // This read runs in its own transaction, separate from the later write.
    if (auto known = fetchByBundlePath(bundlePath)) {
        // A path-tier profile, or one with no observed signature, falls through to a full check,
        // which can then upgrade its identity or store a signature.
        if (known->identityTier != IdentityTier::path && known->observedSignatureResult) return std::move(*known);
    }
    const SignatureValidationResult result = validator_->validate(bundlePath);
    const EditingIdentity identity = determineTierAndValue(result, bundlePath);
    // The signing ID is passed for the display name only when it is the chosen identity.
    const std::optional<std::string> signingID =
        identity.tier == IdentityTier::signingID ? std::optional(identity.value) : std::nullopt;
    const std::string displayName = BundlePathResolver::extractDisplayName(bundlePath, signingID, *bundles_);
    // The `true` argument lets a bundle already stored under another identity be reused, or
    // upgraded, instead of getting a second profile.
    return findOrCreate(identity.tier, identity.value, displayName, bundlePath, result, true);
}

} // namespace pellmark
