// The daemon's only way into `application_profiles`: listing, lookups,
// edits, and the two procedures that turn what the daemon knows about an
// application into a stored profile. find-or-create decides inside one
// write transaction, so concurrent callers for one identity end with one
// profile; ensureProfile checks the code signature outside any transaction,
// so a slow check never holds the writer.
//
// Each operation is one read or one write (ensureProfile: a read, the
// signature check, a write). No state of its own beyond its collaborators;
// copies are interchangeable. Logs nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/policy/ApplicationProfile.hpp"
#include "core/policy/SignatureValidator.hpp"
#include "daemon/database/ApplicationProfileRepositoryError.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "platform/bundle/BundleOpener.hpp"

namespace pellmark {

class ApplicationProfileRepository {
public:
    // `validator` checks signatures and `bundles` reads bundle information
    // for ensureProfile; `clock` gives the times written.
    ApplicationProfileRepository(std::shared_ptr<DatabaseManager> databaseManager,
                                 std::shared_ptr<const SignatureValidator> validator,
                                 std::shared_ptr<const BundleOpener> bundles, std::function<Date()> clock = Date::now);

    // By display name, byte order.
    std::vector<ApplicationProfile> fetchAll() const;
    std::optional<ApplicationProfile> fetch(const UUID& id) const;
    std::optional<ApplicationProfile> fetch(IdentityTier identityTier, const std::string& identityValue) const;
    // One of the profiles with that bundle path, compared exactly.
    std::optional<ApplicationProfile> fetchByBundlePath(const std::string& bundlePath) const;

    // Throws ApplicationProfileRepositoryError::duplicateIdentity when the
    // database refuses the row as not unique.
    void insert(const ApplicationProfile& profile) const;
    // Rewrites every column the table has from the profile; the row must
    // exist. The global profile is not refused here.
    void update(const ApplicationProfile& profile) const;
    // Refuses the global profile; a missing row is no failure.
    void deleteProfile(const UUID& id) const;

    // The profile of the identity, refreshed with a missing bundle path or a
    // new observed signature; with `fallBackToBundlePath`, else the profile
    // of the bundle path (whose identity a stronger tier replaces); else a
    // new profile.
    ApplicationProfile findOrCreate(IdentityTier identityTier, const std::string& identityValue,
                                    const std::string& displayName, const std::string& bundlePath,
                                    const std::optional<SignatureValidationResult>& observedSignatureResult,
                                    bool fallBackToBundlePath) const;

    // The profile of an application bundle (or of an executable outside any
    // bundle), from its signature and bundle information.
    ApplicationProfile ensureProfile(const std::string& bundlePath) const;

private:
    std::shared_ptr<DatabaseManager> databaseManager_;
    std::shared_ptr<const SignatureValidator> validator_;
    std::shared_ptr<const BundleOpener> bundles_;
    std::function<Date()> clock_;
};

} // namespace pellmark
