/*
 * Codes the four default-decision settings as one keyed value under their field names.
 */
#include "core/policy/AppSettings.hpp"

namespace pellmark {

Value Codable<AppSettings>::encode(const AppSettings& settings) {
    return KeyedEncoder()
        .encode("defaultHandling", settings.defaultHandling)
        .encode("signedDefaultHandling", settings.signedDefaultHandling)
        .encode("untrustedDefaultHandling", settings.untrustedDefaultHandling)
        .encode("isProtectionPaused", settings.isProtectionPaused)
        .finish();
}

AppSettings Codable<AppSettings>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // The three handling fields must be present, so a value lacking one does not decode to
    // defaults(); only the pause flag has a fallback.
    return AppSettings{
        .defaultHandling = keyed.decode<DefaultHandling>("defaultHandling"),
        .signedDefaultHandling = keyed.decode<DefaultHandling>("signedDefaultHandling"),
        .untrustedDefaultHandling = keyed.decode<DefaultHandling>("untrustedDefaultHandling"),
        // Written by releases that had no pause yet: absent means running.
        .isProtectionPaused = keyed.decodeOr<bool>("isProtectionPaused", false),
    };
}

} // namespace pellmark
