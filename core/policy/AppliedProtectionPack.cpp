/*
 * Gives applied packs stable identifiers derived from pack and target, builds packs with defaults
 * for identifier and update date, and codes them to keyed values. nameBasedID hashes a fixed-form
 * name under a namespace identifier kept in a function-local static, so a given pair always yields
 * the same identifier. Decoding requires every field.
 */
#include "core/policy/AppliedProtectionPack.hpp"

namespace pellmark {

namespace {

const UUID& appliedPackNamespace() {
    // Parsed once, on first call, and dereferenced without a check, so this fixed text must parse.
    static const UUID namespaceId = *UUID::fromString("6E8E2FA2-77CE-4B64-AC71-6AE2BFB5B5B1");
    return namespaceId;
}

} // namespace

UUID AppliedProtectionPack::nameBasedID(std::string_view packID, std::string_view materializedTargetPath) {
    std::string name = "pack:";
    // The newline and the "target:" prefix keep the two parts apart: pack "a" at target "b" gives
    // "pack:a\ntarget:b". Nothing is normalised, so "/x" and "/x/" give different identifiers.
    name.append(packID).append("\ntarget:").append(materializedTargetPath);
    return UUID::version5(appliedPackNamespace(), name);
}

AppliedProtectionPack AppliedProtectionPack::make(std::optional<UUID> id, std::string packID,
                                                  std::string materializedTargetPath,
                                                  AppliedProtectionPackSource initialSource, Date createdAt,
                                                  std::optional<Date> updatedAt) {
    // The identifier is computed while packID and the path are intact; they are moved into the
    // result only on the next line, so the order matters.
    const UUID identifier = id ? *id : nameBasedID(packID, materializedTargetPath);
    // Without an update date the pack takes its creation date, so a new pack has equal createdAt
    // and updatedAt.
    return {identifier, std::move(packID), std::move(materializedTargetPath), initialSource, createdAt,
            updatedAt.value_or(createdAt)};
}

Value Codable<AppliedProtectionPack>::encode(const AppliedProtectionPack& pack) {
    return KeyedEncoder()
        .encode("id", pack.id)
        .encode("packID", pack.packID)
        .encode("materializedTargetPath", pack.materializedTargetPath)
        .encode("initialSource", pack.initialSource)
        .encode("createdAt", pack.createdAt)
        .encode("updatedAt", pack.updatedAt)
        .finish();
}

AppliedProtectionPack Codable<AppliedProtectionPack>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // All six fields must be present; none has a fallback.
    return {
        .id = keyed.decode<UUID>("id"),
        .packID = keyed.decode<std::string>("packID"),
        .materializedTargetPath = keyed.decode<std::string>("materializedTargetPath"),
        .initialSource = keyed.decode<AppliedProtectionPackSource>("initialSource"),
        .createdAt = keyed.decode<Date>("createdAt"),
        .updatedAt = keyed.decode<Date>("updatedAt"),
    };
}

} // namespace pellmark
