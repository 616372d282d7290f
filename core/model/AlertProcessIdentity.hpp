// The process behind an alert, as the strongest identity its activity event
// offers: team and signing identifier, else the executable's path, else a
// fixed marker. Part of the key under which alerts are grouped and
// suppressions are looked up, so its value text must stay stable.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/AlertProcessIdentityKind.hpp"

namespace pellmark {

struct AlertProcessIdentity {
    AlertProcessIdentityKind kind = AlertProcessIdentityKind::unknown;
    std::string value;

    // Takes identifiers and path exactly as the event holds them: nothing is
    // trimmed or lower-cased, and only an empty text counts as missing.
    static AlertProcessIdentity strongest(const ActivityEvent& event);

    bool operator==(const AlertProcessIdentity&) const = default;
};

template <>
struct Codable<AlertProcessIdentity> {
    static Value encode(const AlertProcessIdentity& identity);
    static AlertProcessIdentity decode(const ValueDecoder& decoder);
};

} // namespace pellmark

template <>
struct std::hash<pellmark::AlertProcessIdentity> {
    std::size_t operator()(const pellmark::AlertProcessIdentity& identity) const noexcept;
};
