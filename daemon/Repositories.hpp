// The daemon's stores, built once at start-up over the one database and
// handed on to the services and listeners that read and write them. A
// plain record: copies share the same store objects.
#pragma once

#include <memory>

#include "core/policy/SignatureValidator.hpp"
#include "daemon/database/ActivityRepository.hpp"
#include "daemon/database/ApplicationProfileRepository.hpp"
#include "daemon/database/AppliedProtectionPackRepository.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/PathRuleRepository.hpp"
#include "daemon/database/SettingsRepository.hpp"
#include "daemon/database/StatsRepository.hpp"
#include "platform/bundle/BundleOpener.hpp"

namespace pellmark {

struct Repositories {
    std::shared_ptr<ActivityRepositoryProtocol> activity;
    std::shared_ptr<SettingsRepositoryProtocol> settings;
    std::shared_ptr<StatsRepositoryProtocol> stats;
    std::shared_ptr<ApplicationProfileRepository> profiles;
    std::shared_ptr<PathRuleRepository> pathRules;
    std::shared_ptr<AppliedProtectionPackRepository> appliedProtectionPacks;
    std::shared_ptr<DatabaseManager> databaseManager;

    // Every store over `databaseManager`. The profile store resolves
    // signatures and bundle names for new profiles with `validator` and
    // `bundles`.
    static Repositories over(std::shared_ptr<DatabaseManager> databaseManager,
                             std::shared_ptr<const SignatureValidator> validator,
                             std::shared_ptr<const BundleOpener> bundles);
};

} // namespace pellmark
