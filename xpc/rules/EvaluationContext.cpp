/*
 * Builds a full evaluation context by copying every identity fact of a process next to the
 * access's target path and operation.
 */
#include "xpc/rules/EvaluationContext.hpp"

namespace pellmark {

EvaluationContext EvaluationContext::fromIdentity(const ProcessIdentity& identity, std::string targetPath,
                                                  FileOperation operation) {
    // The fields follow the struct's declaration order, which designated initializers require, and
    // the target path is moved in rather than copied.
    return EvaluationContext{
        .processPath = identity.processPath.value_or("<unknown>"),
        .cdhash = identity.cdhash,
        .binaryHash = identity.binaryHash,
        .signingId = identity.signingId,
        .teamId = identity.teamId,
        .certHash = identity.certificateHash,
        .targetPath = std::move(targetPath),
        .operation = operation,
        .signerType = identity.signerType,
    };
}

} // namespace pellmark
