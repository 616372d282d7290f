/*
 * Builds the exception's message from its kind and the process path; for example, lookupFailed
 * with path /bin/x gives "lookupFailed(/bin/x)".
 */
#include "daemon/database/ActivityRepositoryProcessIdentityError.hpp"

namespace pellmark {

namespace {

std::string describe(ActivityRepositoryProcessIdentityError::Kind kind, const std::string& processPath) {
    switch (kind) {
    case ActivityRepositoryProcessIdentityError::Kind::missingResolvedIdentity:
        return "missingResolvedIdentity(" + processPath + ")";
    case ActivityRepositoryProcessIdentityError::Kind::lookupFailed:
        return "lookupFailed(" + processPath + ")";
    }
    // A kind outside the enumerators leaves the switch and yields the bare path.
    return processPath;
}

} // namespace

ActivityRepositoryProcessIdentityError::ActivityRepositoryProcessIdentityError(Kind kind, std::string processPath)
    : std::runtime_error(describe(kind, processPath)), kind_(kind), processPath_(std::move(processPath)) {}

} // namespace pellmark
