/*
 * Calls the systemd manager's D-Bus methods over one sd-bus connection, which every call opens
 * lazily through connect and which is replaced once it has closed. Each method makes a single
 * blocking call, frees its error and reply through CallScratch, and returns nothing on success or
 * a SystemdBusError with the D-Bus error name and message. The connection goes to the system bus
 * unless an address was given.
 */
#include "platform/service/SystemdBus.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace pellmark {
namespace {

constexpr const char* destination = "org.freedesktop.systemd1";
constexpr const char* objectPath = "/org/freedesktop/systemd1";
constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";

// Owns an sd_bus_error and an sd_bus_message for one call.
struct CallScratch {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    ~CallScratch() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
};

// The bus's own error name and message are preferred; a missing message falls back to strerror of
// the negated result, and an unset error to the generic Failed name.
SystemdBusError fromCall(int result, const sd_bus_error& error) {
    if (sd_bus_error_is_set(&error)) {
        return {error.name ? error.name : "", error.message ? error.message : std::strerror(-result)};
    }
    return {"org.freedesktop.DBus.Error.Failed", std::strerror(-result)};
}

} // namespace

SystemdBus::SystemdBus(std::optional<std::string> address, std::chrono::seconds callTimeout)
    : address_(std::move(address)), callTimeout_(callTimeout) {}

// Queued messages are flushed before the connection closes.
SystemdBus::~SystemdBus() { sd_bus_flush_close_unref(bus_); }

std::optional<SystemdBusError> SystemdBus::connect() {
    // An open connection is reused; a closed one is released below and replaced.
    if (bus_ && sd_bus_is_open(bus_) > 0) return std::nullopt;
    // The call returns null, which also clears bus_ for the steps below.
    bus_ = sd_bus_flush_close_unref(bus_);
    sd_bus* bus = nullptr;
    int result = 0;
    if (address_) {
        // With an explicit address, the bus is built step by step and marked as a bus client; each
        // step runs only when the previous one succeeded.
        result = sd_bus_new(&bus);
        if (result >= 0) result = sd_bus_set_address(bus, address_->c_str());
        if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
        if (result >= 0) result = sd_bus_start(bus);
    } else {
        result = sd_bus_open_system(&bus);
    }
    if (result < 0) {
        sd_bus_unref(bus);
        return SystemdBusError{"org.freedesktop.DBus.Error.NoServer",
                               std::string("Cannot reach the service manager's bus: ") + std::strerror(-result)};
    }
    // A refused action should bring up the user's polkit agent, and the
    // call then waits for the user, so its time limit is generous.
    sd_bus_set_allow_interactive_authorization(bus, 1);
    // sd-bus takes the timeout in microseconds, so a 120 s limit becomes 120000000.
    sd_bus_set_method_call_timeout(bus, static_cast<std::uint64_t>(callTimeout_.count()) * 1000000u);
    bus_ = bus;
    return std::nullopt;
}

std::optional<SystemdBusError> SystemdBus::getUnitFileState(const std::string& unit, std::string& state) {
    if (auto failure = connect()) return failure;
    CallScratch call;
    int result = sd_bus_call_method(bus_, destination, objectPath, managerInterface, "GetUnitFileState",
                                    &call.error, &call.reply, "s", unit.c_str());
    // A refusal by the manager arrives here with call.error set, so its D-Bus name and message
    // reach the caller.
    if (result < 0) return fromCall(result, call.error);
    const char* text = nullptr;
    result = sd_bus_message_read(call.reply, "s", &text);
    // A reply that is not a single string fails here, usually with call.error unset, so the
    // generic Failed name is used.
    if (result < 0) return fromCall(result, call.error);
    state = text ? text : "";
    return std::nullopt;
}

// The "as" array is passed as a count followed by that many strings, here the one unit.
std::optional<SystemdBusError> SystemdBus::enableUnitFile(const std::string& unit) {
    if (auto failure = connect()) return failure;
    CallScratch call;
    // Not runtime-only, not forced over an existing link.
    const int result = sd_bus_call_method(bus_, destination, objectPath, managerInterface, "EnableUnitFiles",
                                          &call.error, &call.reply, "asbb", 1, unit.c_str(), 0, 0);
    if (result < 0) return fromCall(result, call.error);
    return std::nullopt;
}

std::optional<SystemdBusError> SystemdBus::disableUnitFile(const std::string& unit) {
    if (auto failure = connect()) return failure;
    CallScratch call;
    const int result = sd_bus_call_method(bus_, destination, objectPath, managerInterface, "DisableUnitFiles",
                                          &call.error, &call.reply, "asb", 1, unit.c_str(), 0);
    if (result < 0) return fromCall(result, call.error);
    return std::nullopt;
}

std::optional<SystemdBusError> SystemdBus::unitJob(const char* method, const std::string& unit) {
    if (auto failure = connect()) return failure;
    CallScratch call;
    // "replace" lets this job replace a conflicting job already queued for the unit; the call
    // returns once the job is queued, not when it has finished.
    const int result = sd_bus_call_method(bus_, destination, objectPath, managerInterface, method, &call.error,
                                          &call.reply, "ss", unit.c_str(), "replace");
    if (result < 0) return fromCall(result, call.error);
    return std::nullopt;
}

std::optional<SystemdBusError> SystemdBus::startUnit(const std::string& unit) { return unitJob("StartUnit", unit); }
std::optional<SystemdBusError> SystemdBus::stopUnit(const std::string& unit) { return unitJob("StopUnit", unit); }
std::optional<SystemdBusError> SystemdBus::restartUnit(const std::string& unit) {
    return unitJob("RestartUnit", unit);
}

// Makes the manager reread its unit files, for example after one was installed.
std::optional<SystemdBusError> SystemdBus::reload() {
    if (auto failure = connect()) return failure;
    CallScratch call;
    const int result =
        sd_bus_call_method(bus_, destination, objectPath, managerInterface, "Reload", &call.error, &call.reply, "");
    if (result < 0) return fromCall(result, call.error);
    return std::nullopt;
}

} // namespace pellmark
