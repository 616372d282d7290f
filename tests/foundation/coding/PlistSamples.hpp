// Value trees shared by the property-list tests.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/coding/Value.hpp"

namespace pellmark::testing {

// Every kind libplist can also hold (so no null); dates whole microseconds
// after the reference date, which libplist's date API keeps exactly.
inline Value portableTree() {
    // Keys go in out of sorted order, and an empty array and an empty dictionary sit beside the
    // booleans, so a writer's key ordering and its handling of empty containers both show in the
    // output.
    Dictionary nested;
    nested.set("zeta", Value(true));
    nested.set("alpha", Value(false));
    nested.set("mid", Value(Array{}));
    nested.set("empty", Value(Dictionary{}));
    Dictionary d;
    d.set("ascii", Value("/Users/someone/.ssh/id_ed25519"));
    d.set("accented", Value("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"));
    d.set("astral", Value("smile \xF0\x9F\x98\x80"));
    d.set("empty", Value(""));
    d.set("small", Value(7));
    // 2^40 needs more than 32 bits, and the extremes pair covers both ends of the 64-bit range.
    d.set("wide", Value(std::int64_t{1} << 40));
    d.set("negative", Value(-12345));
    d.set("extremes", Value(Array{Value(std::numeric_limits<std::int64_t>::min()),
                                  Value(std::numeric_limits<std::int64_t>::max())}));
    d.set("real", Value(-0.1));
    d.set("date", Value(Date::fromReference(700000000.25)));
    d.set("data", Value(Bytes{0x00, 0x01, 0xFE, 0xFF}));
    // An empty byte value sits beside a non-empty one and apart from the empty string above.
    d.set("noData", Value(Bytes{}));
    d.set("nested", Value(nested));
    d.set("long", Value(std::string(300, 'x')));
    return Value(d);
}

// A batch shaped like the activity events the extension sends.
inline Value activityBatch(int count) {
    // Every event has the same nested shape; only pid, decision, id suffix, target path and
    // timestamp vary with i.
    Array events;
    for (int i = 0; i < count; ++i) {
        Dictionary processInfo;
        processInfo.set("pid", Value(1000 + i));
        processInfo.set("ppid", Value(1));
        processInfo.set("signingId", Value("org.debian.openssh-client.ssh"));
        processInfo.set("signerType", Value("appleSystem"));
        Dictionary decision;
        // Every third event, starting at i = 0, is a deny.
        decision.set("type", Value(i % 3 == 0 ? "deny" : "allow"));
        Dictionary event;
        // 10 + i % 90 always has two digits (10 to 99), so every id has the same length, and the
        // suffixes repeat every 90 events.
        event.set("id", Value("6F9619FF-8B86-D011-B42D-00C04FC964" + std::to_string(10 + i % 90)));
        event.set("type", Value(10));
        event.set("processPath", Value("/usr/bin/ssh"));
        event.set("targetPath", Value("/home/user/.ssh/id_ed25519_" + std::to_string(i)));
        // Timestamps step one second apart from a quarter-second offset, so each stays at whole
        // microseconds.
        event.set("timestamp", Value(Date::fromReference(760000000.25 + i)));
        event.set("decision", Value(decision));
        event.set("processInfo", Value(processInfo));
        event.set("source", Value(Dictionary{}));
        events.push_back(Value(event));
    }
    return Value(events);
}

} // namespace pellmark::testing
