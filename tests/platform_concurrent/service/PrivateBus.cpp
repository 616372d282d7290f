/*
 * Starts a dbus-daemon from a generated session configuration that listens on a Unix socket inside
 * the object's temporary folder, and keeps the address the daemon prints so clients can connect to
 * it. FakeSystemdManager starts the fake manager with that address as its first argument and waits
 * for its "ready" line. Afterwards calls() collects the "call " lines the manager has printed.
 * Members are destroyed in reverse order, so daemon_ is killed before folder_ and its socket go
 * away.
 */
#include "platform_concurrent/service/PrivateBus.hpp"

#include <fstream>
#include <stdexcept>

namespace pellmark::testing {

PrivateBus::PrivateBus() {
    // The configuration file lives in the temporary folder, and its path is kept as a string so it
    // can be joined into the --config-file argument.
    const std::string config = folder_ / "bus.conf";
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before the daemon reads it; the policy lets any user own any name and send to any
    // destination, so the fake manager can claim its name.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:path="
                          << (folder_ / "bus")
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow user=\"*\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow receive_sender=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    // --nofork keeps the daemon a direct child that ChildProcess can kill and reap, and
    // --print-address makes it write its address as one stdout line; daemon_ is optional so it can
    // be built here, after the file exists.
    daemon_.emplace(DBUS_DAEMON, std::vector<std::string>{"--config-file=" + config, "--nofork", "--print-address"});
    // Blocks for up to readLine's default limit; nullopt means the daemon exited or printed
    // nothing in time.
    const auto address = daemon_->readLine();
    if (!address || address->empty()) throw std::runtime_error("dbus-daemon did not start");
    address_ = *address;
}

// The immediately called lambda builds the argument list with the bus address first, e.g.
// {address, "a.service=enabled", "--refuse"}.
FakeSystemdManager::FakeSystemdManager(const PrivateBus& bus, const std::vector<std::string>& arguments)
    : process_(FAKE_SYSTEMD_MANAGER, [&] {
          std::vector<std::string> all{bus.address()};
          all.insert(all.end(), arguments.begin(), arguments.end());
          return all;
      }()) {
    // readLine gives an optional, so a timeout or closed stdout (nullopt) fails this comparison
    // just as other text would.
    if (process_.readLine() != "ready") throw std::runtime_error("fake_systemd_manager did not start");
}

// Returns only once the manager has printed nothing for 200 ms; lines without the "call " prefix
// are dropped and the five-character prefix is cut off. Lines read here are consumed, so a later
// call lists only calls printed since.
std::vector<std::string> FakeSystemdManager::calls() {
    std::vector<std::string> result;
    while (const auto line = process_.readLine(std::chrono::milliseconds(200))) {
        if (line->rfind("call ", 0) == 0) result.push_back(line->substr(5));
    }
    return result;
}

} // namespace pellmark::testing
