// What the application sends to apply a pack at the target it computed for
// its user's home directory.
#pragma once

#include <string>

#include "foundation/coding/Codable.hpp"
#include "core/policy/AppliedProtectionPackSource.hpp"

namespace pellmark {

struct ApplyProtectionPackRequest {
    std::string packID;
    std::string materializedTargetPath;
    AppliedProtectionPackSource source = AppliedProtectionPackSource::setup;

    bool operator==(const ApplyProtectionPackRequest&) const = default;
};

template <>
struct Codable<ApplyProtectionPackRequest> {
    static Value encode(const ApplyProtectionPackRequest& request);
    static ApplyProtectionPackRequest decode(const ValueDecoder& decoder);
};

} // namespace pellmark
