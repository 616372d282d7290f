// The few calls the systemd backend makes on systemd's manager object,
// over one sd-bus connection that is opened on first use and again after
// it broke. Not thread-safe: only the backend's worker thread uses it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

struct sd_bus;

namespace pellmark {

// An error reply of the bus or of systemd: its D-Bus error name (for
// example "org.freedesktop.DBus.Error.AccessDenied") and message.
struct SystemdBusError {
    std::string name;
    std::string message;
};

class SystemdBus {
public:
    // `address` names a bus to use instead of the system bus (a test's
    // private bus).
    explicit SystemdBus(std::optional<std::string> address, std::chrono::seconds callTimeout);
    ~SystemdBus();
    SystemdBus(const SystemdBus&) = delete;
    SystemdBus& operator=(const SystemdBus&) = delete;

    // Each returns nothing on success or the error reply; a bus that cannot
    // be reached is an error named "org.freedesktop.DBus.Error.NoServer".
    std::optional<SystemdBusError> getUnitFileState(const std::string& unit, std::string& state);
    std::optional<SystemdBusError> enableUnitFile(const std::string& unit);
    std::optional<SystemdBusError> disableUnitFile(const std::string& unit);
    // "replace" jobs; the answer comes once systemd queued the job.
    std::optional<SystemdBusError> startUnit(const std::string& unit);
    std::optional<SystemdBusError> stopUnit(const std::string& unit);
    std::optional<SystemdBusError> restartUnit(const std::string& unit);
    // daemon-reload, after unit files were enabled or disabled.
    std::optional<SystemdBusError> reload();

private:
    std::optional<SystemdBusError> connect();
    std::optional<SystemdBusError> unitJob(const char* method, const std::string& unit);

    const std::optional<std::string> address_;
    const std::chrono::seconds callTimeout_;
    sd_bus* bus_ = nullptr;
};

} // namespace pellmark
