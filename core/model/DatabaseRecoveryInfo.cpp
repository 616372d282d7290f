#include "core/model/DatabaseRecoveryInfo.hpp"

namespace pellmark {

Value Codable<DatabaseRecoveryInfo>::encode(const DatabaseRecoveryInfo& info) {
    return KeyedEncoder()
        .encode("occurredAt", info.occurredAt)
        .encode("archivedFilename", info.archivedFilename)
        .encode("kind", info.kind)
        .encode("detail", info.detail)
        .encodeIfPresent("migrationName", info.migrationName)
        .encode("isPendingAcknowledgment", info.isPendingAcknowledgment)
        .finish();
}

DatabaseRecoveryInfo Codable<DatabaseRecoveryInfo>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return DatabaseRecoveryInfo{
        .occurredAt = keyed.decode<std::string>("occurredAt"),
        .archivedFilename = keyed.decode<std::string>("archivedFilename"),
        .kind = keyed.decode<DatabaseRecoveryInfo::Kind>("kind"),
        .detail = keyed.decode<std::string>("detail"),
        .migrationName = keyed.decodeIfPresent<std::string>("migrationName"),
        .isPendingAcknowledgment = keyed.decode<bool>("isPendingAcknowledgment"),
    };
}

} // namespace pellmark
