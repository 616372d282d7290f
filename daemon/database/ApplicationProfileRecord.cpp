/*
 * Converts a profile to and from its `application_profiles` row. `from` writes the id as UUID
 * text, the tier as its raw text and any observed signature result as JSON bytes.
 * `toApplicationProfile` reverses this and gives no profile when the id or tier text does not
 * parse. `columnValues` follows the order of `columnNames`, while `fromRow` reads each column by
 * name, so the column list in the header is what both must agree with.
 */
#include "daemon/database/ApplicationProfileRecord.hpp"

#include "foundation/coding/JsonCoding.hpp"
#include "daemon/database/RowDecoding.hpp"

namespace pellmark {

ApplicationProfileRecord ApplicationProfileRecord::from(const ApplicationProfile& profile) {
    std::optional<Bytes> signatureData;
    // Only a present result is encoded; an absent one leaves the column NULL.
    if (profile.observedSignatureResult) {
        try {
            const std::string text = json::encode(*profile.observedSignatureResult);
            // The JSON text is stored as raw bytes; `toApplicationProfile` turns the same bytes
            // back into text before decoding.
            signatureData = Bytes(text.begin(), text.end());
        } catch (const std::exception&) {
            // A result that cannot be written is left out; the profile is
            // still stored.
        }
    }
    // Dates and the three counters are copied unchanged in both directions; only id, tier and
    // signature change form.
    return ApplicationProfileRecord{
        .id = profile.id.uuidString(),
        .displayName = profile.displayName,
        .iconData = profile.iconData,
        .identityTier = std::string(rawValue(profile.identityTier)),
        .identityValue = profile.identityValue,
        .bundlePath = profile.bundlePath,
        .observedSignatureResultData = std::move(signatureData),
        .createdAt = profile.createdAt,
        .updatedAt = profile.updatedAt,
        .firstSeenAt = profile.firstSeenAt,
        .lastSeenAt = profile.lastSeenAt,
        .totalEventCount = profile.totalEventCount,
        .blockedCount = profile.blockedCount,
        .allowedCount = profile.allowedCount,
    };
}

std::optional<ApplicationProfile> ApplicationProfileRecord::toApplicationProfile() const {
    const auto uuid = UUID::fromString(id);
    const auto tier = enumFromRaw<IdentityTier>(identityTier);
    // Either failure drops the whole profile, so listings built through ConvertedRows leave such a
    // row out and lookups find nothing.
    if (!uuid || !tier) return std::nullopt;
    std::optional<SignatureValidationResult> signature;
    if (observedSignatureResultData) {
        try {
            const std::string text(observedSignatureResultData->begin(), observedSignatureResultData->end());
            // A decode failure leaves `signature` empty, so the profile still comes back with the
            // rest of its columns.
            signature = json::decode<SignatureValidationResult>(text);
        } catch (const std::exception&) {
            // Data this release cannot read: the profile has no observed
            // signature rather than no profile at all.
        }
    }
    return ApplicationProfile{
        .id = *uuid,
        .displayName = displayName,
        .iconData = iconData,
        .identityTier = *tier,
        .identityValue = identityValue,
        .bundlePath = bundlePath,
        .observedSignatureResult = std::move(signature),
        .createdAt = createdAt,
        .updatedAt = updatedAt,
        .firstSeenAt = firstSeenAt,
        .lastSeenAt = lastSeenAt,
        .totalEventCount = totalEventCount,
        .blockedCount = blockedCount,
        .allowedCount = allowedCount,
    };
}

// The 14 values must stay in the order of `columnNames` and `Columns`, from id to allowedCount; a
// change in order here would write values into the wrong columns.
std::vector<SqlArgument> ApplicationProfileRecord::columnValues() const {
    return {id,          displayName, iconData,    identityTier,    identityValue, bundlePath,   observedSignatureResultData,
            createdAt,   updatedAt,   firstSeenAt, lastSeenAt,      totalEventCount, blockedCount, allowedCount};
}

// Columns are read by name, so the order here is free. The nullable columns use the optional
// readers. A wrong-kind value surfaces as RowDecodingError, which ConvertedRows catches.
ApplicationProfileRecord ApplicationProfileRecord::fromRow(const SQLite::Statement& row) {
    return ApplicationProfileRecord{
        .id = RowDecoding::string(row, "id"),
        .displayName = RowDecoding::string(row, "display_name"),
        .iconData = RowDecoding::optionalBlob(row, "icon_data"),
        .identityTier = RowDecoding::string(row, "identity_tier"),
        .identityValue = RowDecoding::string(row, "identity_value"),
        .bundlePath = RowDecoding::optionalString(row, "bundle_path"),
        .observedSignatureResultData = RowDecoding::optionalBlob(row, "observed_signature_result_data"),
        .createdAt = RowDecoding::date(row, "created_at"),
        .updatedAt = RowDecoding::date(row, "updated_at"),
        .firstSeenAt = RowDecoding::optionalDate(row, "first_seen_at"),
        .lastSeenAt = RowDecoding::optionalDate(row, "last_seen_at"),
        .totalEventCount = RowDecoding::int64(row, "total_event_count"),
        .blockedCount = RowDecoding::int64(row, "blocked_count"),
        .allowedCount = RowDecoding::int64(row, "allowed_count"),
    };
}

} // namespace pellmark
