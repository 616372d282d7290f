// A point in time as seconds since 2001-01-01 00:00:00 UTC, held as a double
// so that every value survives a JSON or property-list round trip exactly.
#pragma once

#include <compare>

namespace pellmark {

struct Date {
    // Seconds between 1970-01-01 and 2001-01-01 (UTC).
    static constexpr double unixEpochOffset = 978307200.0;

    double timeIntervalSinceReferenceDate = 0;

    static Date now();
    static constexpr Date fromReference(double seconds) { return Date{seconds}; }
    static constexpr Date fromUnix(double seconds) { return Date{seconds - unixEpochOffset}; }

    constexpr double timeIntervalSince1970() const { return timeIntervalSinceReferenceDate + unixEpochOffset; }
    constexpr double timeIntervalSince(Date other) const {
        return timeIntervalSinceReferenceDate - other.timeIntervalSinceReferenceDate;
    }
    constexpr Date addingTimeInterval(double seconds) const {
        return Date{timeIntervalSinceReferenceDate + seconds};
    }

    friend constexpr bool operator==(Date, Date) = default;
    friend constexpr auto operator<=>(Date, Date) = default;
};

} // namespace pellmark
