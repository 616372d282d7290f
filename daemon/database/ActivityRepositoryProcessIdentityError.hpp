// Why the process identity of an event could not be resolved inside a
// batch write. It ends the transaction and reaches callers only as the
// message of DatabaseError::queryFailed ("write").
#pragma once

#include <stdexcept>
#include <string>

namespace pellmark {

class ActivityRepositoryProcessIdentityError : public std::runtime_error {
public:
    enum class Kind {
        // An event's key has no id after resolution.
        missingResolvedIdentity,
        // Neither the insert nor the lookup of an identity row gave an id.
        lookupFailed,
    };

    ActivityRepositoryProcessIdentityError(Kind kind, std::string processPath);

    Kind kind() const { return kind_; }
    const std::string& processPath() const { return processPath_; }

private:
    Kind kind_;
    std::string processPath_;
};

} // namespace pellmark
