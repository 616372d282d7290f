// An activity event and an alert detail with plain values that tests change
// field by field.
#pragma once

#include "core/model/AlertDetail.hpp"

namespace pellmark::testing {

// The decimal digits of n fill the last 12-character group, so fixtureID(10) gives
// 00000000-0000-4000-8000-000000000010. The 24-character prefix plus 12 digits plus the terminator
// fit exactly in 37 bytes.
inline UUID fixtureID(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::fromString(text);
}

// ID 10 and rule ID 20 match the latestActivityEventID and the user rule reference in
// makeAlertDetail. Its process path and timestamp match the detail's identity value and
// lastSeenAt, so the two fixtures describe one consistent alert.
inline ActivityEvent makeActivityEvent() {
    return ActivityEvent{.id = fixtureID(10),
                         .type = ESEventType::authOpen,
                         .processPath = "/usr/bin/ssh",
                         .targetPath = "/home/ana/.ssh/id_ed25519",
                         .timestamp = Date::fromReference(726000000.5),
                         .decision = Decision::deny(),
                         .processInfo = ProcessInfo{.pid = 4242,
                                                    .ppid = 1,
                                                    .signingId = "org.debian.openssh-client.ssh",
                                                    .teamId = "DEBIAN",
                                                    .signerType = SignerType::appleSystem},
                         .source = DecisionSource::rule(fixtureID(20))};
}

// firstSeenAt is earlier than lastSeenAt, and firstActivityEventID (3) differs from
// latestActivityEventID (10). Tests can therefore tell which end of the alert a derived value was
// taken from.
inline AlertDetail makeAlertDetail() {
    return AlertDetail{.occurrenceID = fixtureID(1),
                       .groupID = fixtureID(2),
                       .firstActivityEventID = fixtureID(3),
                       .latestActivityEventID = fixtureID(10),
                       .ruleReference = RuleReference::userRule(fixtureID(20)),
                       .processIdentity = {AlertProcessIdentityKind::executablePath, "/usr/bin/ssh"},
                       .targetPattern = "~/.ssh/**",
                       .operation = FileOperation::read,
                       .decision = Decision::deny(),
                       .firstSeenAt = Date::fromReference(725999000.25),
                       .lastSeenAt = Date::fromReference(726000000.5),
                       .repeatCount = 3,
                       .latestActivityEvent = makeActivityEvent()};
}

} // namespace pellmark::testing
