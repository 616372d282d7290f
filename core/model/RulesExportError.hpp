// Why a list of rules cannot be written as a rules document.
#pragma once

#include <stdexcept>
#include <string>

#include "foundation/coding/UUID.hpp"

namespace pellmark {

class RulesExportError : public std::runtime_error {
public:
    enum class Kind {
        // The rule names its processes in a way a document cannot hold as
        // it is (a code hash, a signing-identifier pattern, a process
        // expression...): read in again, it would apply to other processes.
        identityNotPortable,
    };

    // `reason` completes "Rule <id> ...".
    static RulesExportError identityNotPortable(const UUID& ruleID, const std::string& reason) {
        return RulesExportError(Kind::identityNotPortable, ruleID, "Rule " + ruleID.uuidString() + " " + reason);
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
