#include "core/model/DateUtilities.hpp"

#include <cmath>
#include <ctime>
#include <mutex>
#include <tuple>

namespace pellmark::DateUtilities {

namespace {

using LocalDay = std::tuple<int, int, int>;

LocalDay localDay(std::time_t t) {
    std::tm parts{};
    localtime_r(&t, &parts);
    return {parts.tm_year, parts.tm_mon, parts.tm_mday};
}

} // namespace

std::int64_t startOfDayEpoch(Date date) {
    // tzset rewrites the C library's zone globals under a lock of its own
    // that thread checkers cannot see; one lock of ours around the re-read
    // and the conversions that follow keeps concurrent callers visibly
    // ordered (the daemon's batcher and its request handlers both ask).
    static std::mutex zoneLock;
    const std::lock_guard lock(zoneLock);
    tzset();
    const auto t = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    const LocalDay day = localDay(t);

    // The first second whose local day is `day`. Searching for it, rather
    // than asking mktime for 00:00, stays right on days whose midnight is
    // skipped or repeated by a daylight-saving change.
    constexpr std::time_t twoDays = 2 * 24 * 60 * 60;
    std::time_t before = t - twoDays; // local day earlier than `day`
    std::time_t at = t;               // local day equal to `day`
    while (at - before > 1) {
        const std::time_t middle = before + (at - before) / 2;
        if (localDay(middle) < day) {
            before = middle;
        } else {
            at = middle;
        }
    }
    return static_cast<std::int64_t>(at);
}

} // namespace pellmark::DateUtilities
