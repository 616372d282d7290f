// A dbus-daemon of the test's own, on a socket in a temporary folder, with
// the fake systemd manager serving on it: the system bus as the systemd
// backend sees it, without touching the machine's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/TemporaryDirectory.hpp"

namespace pellmark::testing {

class PrivateBus {
public:
    PrivateBus();
    const std::string& address() const { return address_; }

private:
    TemporaryDirectory folder_;
    std::optional<ChildProcess> daemon_;
    std::string address_;
};

// fake_systemd_manager on a bus, with its arguments (UNIT=STATE, --refuse,
// --delay-ms=N); the constructor returns once it owns its name.
class FakeSystemdManager {
public:
    FakeSystemdManager(const PrivateBus& bus, const std::vector<std::string>& arguments);
    // The calls it printed so far, as "METHOD ARGUMENTS".
    std::vector<std::string> calls();

private:
    ChildProcess process_;
};

} // namespace pellmark::testing
