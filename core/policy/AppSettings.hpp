// The four settings that shape default decisions. The daemon keeps each
// field as its own stored setting; a field never stored takes its value
// from defaults().
#pragma once

#include "foundation/coding/Codable.hpp"
#include "core/policy/DefaultHandling.hpp"

namespace pellmark {

struct AppSettings {
    // Processes without a signer class.
    DefaultHandling defaultHandling = DefaultHandling::pendingAllow;
    // Platform, store and identified-developer processes.
    DefaultHandling signedDefaultHandling = DefaultHandling::pendingAllow;
    // Ad-hoc signed and unsigned processes.
    DefaultHandling untrustedDefaultHandling = DefaultHandling::pendingBlock;
    bool isProtectionPaused = false;

    static constexpr AppSettings defaults() { return AppSettings{}; }

    bool operator==(const AppSettings&) const = default;
};

template <>
struct Codable<AppSettings> {
    static Value encode(const AppSettings& settings);
    static AppSettings decode(const ValueDecoder& decoder);
};

} // namespace pellmark
