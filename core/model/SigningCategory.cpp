/*
 * Maps each signing category to its menu label and its short badge, and decides whether a
 * process's signer class falls within a category. The two matches overloads share one rule table:
 * the optional form calls the plain one when a signer class is known and otherwise admits only
 * `any`. Each switch names every enumerator, so the trailing returns are reached only by a value
 * outside the enumeration.
 */
#include "core/model/SigningCategory.hpp"

namespace pellmark {

std::string_view displayLabel(SigningCategory category) {
    switch (category) {
    case SigningCategory::any: return "Any Process";
    case SigningCategory::appleAnchored: return "Apple or Notarized";
    case SigningCategory::appleSigned: return "Apple Signed";
    case SigningCategory::appleSystem: return "Apple Platform";
    case SigningCategory::thirdPartySigned: return "Developer ID";
    case SigningCategory::adHocSigned: return "Ad-Hoc Signed";
    case SigningCategory::unsigned_: return "Unsigned";
    case SigningCategory::untrusted: return "Untrusted (Ad-Hoc + Unsigned)";
    }
    // A value outside the enumeration gets an empty label.
    return {};
}

std::optional<std::string_view> badgeLabel(SigningCategory category) {
    switch (category) {
    case SigningCategory::any: return std::nullopt;
    case SigningCategory::appleAnchored: return "Notarized";
    case SigningCategory::appleSigned: return "Apple";
    case SigningCategory::appleSystem: return "Platform";
    case SigningCategory::thirdPartySigned: return "Dev ID";
    case SigningCategory::adHocSigned: return "Ad-Hoc";
    case SigningCategory::unsigned_: return "Unsigned";
    case SigningCategory::untrusted: return "Untrusted";
    }
    // A value outside the enumeration gets no badge, just as `any` does.
    return std::nullopt;
}

// The broad categories are unions of narrow ones: appleAnchored admits what appleSigned admits
// plus developerID, and untrusted joins adHocSigned and unsigned_. A developerID signer thus
// matches any, appleAnchored and thirdPartySigned.
bool matches(SigningCategory category, SignerType signerType) {
    using S = SignerType;
    switch (category) {
    case SigningCategory::any: return true;
    case SigningCategory::appleAnchored:
        return signerType == S::appleSystem || signerType == S::appStore || signerType == S::developerID;
    case SigningCategory::appleSigned: return signerType == S::appleSystem || signerType == S::appStore;
    case SigningCategory::appleSystem: return signerType == S::appleSystem;
    case SigningCategory::thirdPartySigned: return signerType == S::developerID;
    case SigningCategory::adHocSigned: return signerType == S::adHoc;
    case SigningCategory::unsigned_: return signerType == S::unsigned_;
    case SigningCategory::untrusted: return signerType == S::adHoc || signerType == S::unsigned_;
    }
    return false;
}

bool matches(SigningCategory category, std::optional<SignerType> signerType) {
    // For example, an unknown signer class with appleSystem gives false, and with `any` gives
    // true.
    return signerType ? matches(category, *signerType) : category == SigningCategory::any;
}

} // namespace pellmark
