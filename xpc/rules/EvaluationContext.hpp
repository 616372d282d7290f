// What the authorisation handler knows about one access when it asks the
// rule engine for a full evaluation. It fills only what the installed rule
// set needs: identity facts when there are identity rules, the signer class
// when there are signing-category rules.
#pragma once

#include <optional>
#include <string>

#include "foundation/coding/Value.hpp"
#include "core/model/FileOperation.hpp"
#include "core/policy/ProcessIdentity.hpp"
#include "core/policy/SignerType.hpp"

namespace pellmark {

struct EvaluationContext {
    std::string processPath;
    std::optional<Bytes> cdhash;
    std::optional<Bytes> binaryHash;
    std::optional<std::string> signingId;
    std::optional<std::string> teamId;
    std::optional<Bytes> certHash;
    std::string targetPath;
    FileOperation operation = FileOperation::read;
    // Absent when the handler did not classify the process.
    std::optional<SignerType> signerType;

    // Every identity fact of the process; a missing process path reads as
    // "<unknown>".
    static EvaluationContext fromIdentity(const ProcessIdentity& identity, std::string targetPath,
                                          FileOperation operation);

    bool operator==(const EvaluationContext&) const = default;
};

} // namespace pellmark
