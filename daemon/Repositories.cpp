/*
 * Builds each store over the same database manager and returns them as one record; only the
 * profile store also takes the validator and the bundle opener.
 */
#include "daemon/Repositories.hpp"

namespace pellmark {

Repositories Repositories::over(std::shared_ptr<DatabaseManager> databaseManager,
                                std::shared_ptr<const SignatureValidator> validator,
                                std::shared_ptr<const BundleOpener> bundles) {
    Repositories repositories;
    repositories.activity = std::make_shared<ActivityRepository>(databaseManager);
    repositories.settings = std::make_shared<SettingsRepository>(databaseManager);
    repositories.stats = std::make_shared<StatsRepository>(databaseManager);
    repositories.profiles =
        std::make_shared<ApplicationProfileRepository>(databaseManager, std::move(validator), std::move(bundles));
    repositories.pathRules = std::make_shared<PathRuleRepository>(databaseManager);
    repositories.appliedProtectionPacks = std::make_shared<AppliedProtectionPackRepository>(databaseManager);
    // Moved in last, after every store has taken its own copy; moving it earlier would hand the
    // later stores an empty pointer.
    repositories.databaseManager = std::move(databaseManager);
    return repositories;
}

} // namespace pellmark
