// A catalogue pack bound to one concrete target path. The daemon stores one
// per applied pack and compiles each into rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/coding/Codable.hpp"
#include "core/policy/AppliedProtectionPackSource.hpp"

namespace pellmark {

struct AppliedProtectionPack {
    UUID id;
    std::string packID;
    std::string materializedTargetPath;
    AppliedProtectionPackSource initialSource = AppliedProtectionPackSource::setup;
    Date createdAt;
    Date updatedAt;

    // Without an identifier the pack gets the name-based one, so applying
    // the same pack at the same target gives the same identifier in every
    // program; without an update date it takes the creation date.
    static AppliedProtectionPack make(std::optional<UUID> id, std::string packID, std::string materializedTargetPath,
                                      AppliedProtectionPackSource initialSource, Date createdAt,
                                      std::optional<Date> updatedAt);

    // Version 5 over "pack:<packID>\ntarget:<path>", both taken as given.
    static UUID nameBasedID(std::string_view packID, std::string_view materializedTargetPath);

    bool operator==(const AppliedProtectionPack&) const = default;
};

template <>
struct Codable<AppliedProtectionPack> {
    static Value encode(const AppliedProtectionPack& pack);
    static AppliedProtectionPack decode(const ValueDecoder& decoder);
};

} // namespace pellmark
