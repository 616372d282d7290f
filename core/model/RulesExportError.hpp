// Why a list of rules cannot be written as a rules document.
#pragma once

#include <stdexcept>

#include "core/coding/UUID.hpp"

namespace pellmark {

class RulesExportError : public std::runtime_error {
public:
    enum class Kind {
        // The rule names its process only by a code-directory or binary
        // hash. A document carries no hash identity, so written out it
        // would come back as a rule for every process.
        identityNotPortable,
    };

    static RulesExportError identityNotPortable(const UUID& ruleID) {
        return RulesExportError(Kind::identityNotPortable, ruleID,
                                "Rule " + ruleID.uuidString() +
                                    " identifies its application only by a code hash, which a rules file cannot "
                                    "hold; exported, it would apply to every application");
    }

    Kind kind() const { return kind_; }
    const UUID& ruleID() const { return ruleID_; }

private:
    RulesExportError(Kind kind, const UUID& ruleID, const std::string& description)
        : std::runtime_error(description), kind_(kind), ruleID_(ruleID) {}

    Kind kind_;
    UUID ruleID_;
};

} // namespace pellmark
