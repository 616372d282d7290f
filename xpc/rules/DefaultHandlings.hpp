// The three handlings of accesses that no rule decides, one per kind of
// signer, and the choice among them.
#pragma once

#include <optional>

#include "core/policy/AppSettings.hpp"
#include "core/policy/DefaultHandling.hpp"
#include "core/policy/SignerType.hpp"

namespace pellmark {

struct DefaultHandlings {
    // A process whose signer class is not known.
    DefaultHandling defaultHandling = AppSettings::defaults().defaultHandling;
    // Platform, store and identified-developer processes.
    DefaultHandling signedDefaultHandling = AppSettings::defaults().signedDefaultHandling;
    // Ad-hoc signed and unsigned processes.
    DefaultHandling untrustedDefaultHandling = AppSettings::defaults().untrustedDefaultHandling;

    constexpr DefaultHandling forSigner(std::optional<SignerType> signerType) const {
        if (!signerType) return defaultHandling;
        switch (*signerType) {
        case SignerType::appleSystem:
        case SignerType::appStore:
        case SignerType::developerID: return signedDefaultHandling;
        case SignerType::adHoc:
        case SignerType::unsigned_: return untrustedDefaultHandling;
        }
        return defaultHandling;
    }

    bool operator==(const DefaultHandlings&) const = default;
};

} // namespace pellmark
