// A stand-in for systemd's manager object on a test's private bus: it owns
// "org.freedesktop.systemd1" and answers the calls the service
// registration makes, from a table of unit file states given on the
// command line.
//
//   fake_systemd_manager ADDRESS [UNIT=STATE ...] [--refuse] [--delay-ms=N]
//
// --refuse answers every change as polkit does without an agent; a masked
// unit refuses to be enabled as systemd does; a unit not in the table is
// not found. --delay-ms holds each answer back, as a polkit prompt would.
//
// Prints "ready" once it owns the name, then "call METHOD ARGUMENTS" for
// every call, before answering it.
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

// Maps each unit name to its unit file state, filled from the UNIT=STATE arguments.
// EnableUnitFiles and DisableUnitFiles rewrite entries in place, so later GetUnitFileState calls
// see the change. Every handler runs inside sd_bus_process on main's one thread, so nothing else
// touches the map.
std::map<std::string, std::string> units;
bool refuse = false;
// Zero or less means no wait. holdBack sleeps on the only thread, so no other call is processed
// while an answer is held back.
int delayMilliseconds = 0;

// Flushes after each line so a test reading through a pipe sees "ready" and every "call" line at
// once, not when the buffer fills.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void holdBack() {
    if (delayMilliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds));
}

// A handler that returns this negative result makes sd-bus answer the call with this error name
// instead of a reply.
int refused(sd_bus_error* error) {
    return sd_bus_error_set(error, "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                            "Interactive authentication required.");
}

int notFound(sd_bus_error* error, const std::string& unit) {
    return sd_bus_error_set(error, "org.freedesktop.systemd1.NoSuchUnit", ("Unit " + unit + " not found.").c_str());
}

// Reads the one unit of an "as" argument.
std::string readUnitList(sd_bus_message* message) {
    // Stays empty when the array has no element, so the lookup that follows finds no unit. Only
    // the first element is read.
    const char* unit = "";
    sd_bus_message_enter_container(message, 'a', "s");
    sd_bus_message_read(message, "s", &unit);
    std::string result = unit ? unit : "";
    sd_bus_message_exit_container(message);
    return result;
}

int getUnitFileState(sd_bus_message* message, void*, sd_bus_error* error) {
    const char* unit = "";
    sd_bus_message_read(message, "s", &unit);
    say(std::string("call GetUnitFileState ") + unit);
    holdBack();
    // Unlike the job methods, an unknown unit here gives FileNotFound rather than NoSuchUnit.
    const auto entry = units.find(unit);
    if (entry == units.end()) {
        return sd_bus_error_set(error, "org.freedesktop.DBus.Error.FileNotFound", "No such file or directory");
    }
    return sd_bus_reply_method_return(message, "s", entry->second.c_str());
}

int enableUnitFiles(sd_bus_message* message, void*, sd_bus_error* error) {
    const std::string unit = readUnitList(message);
    int runtime = 0;
    int force = 0;
    // sd-bus stores a "b" value into an int, so both flags are printed as 0 or 1.
    sd_bus_message_read(message, "bb", &runtime, &force);
    say("call EnableUnitFiles " + unit + " runtime=" + std::to_string(runtime) + " force=" + std::to_string(force));
    holdBack();
    // The refusal comes before the lookup, so with --refuse even unknown or masked units get
    // InteractiveAuthorizationRequired, and no state changes.
    if (refuse) return refused(error);
    const auto entry = units.find(unit);
    if (entry == units.end()) {
        return sd_bus_error_set(error, "org.freedesktop.DBus.Error.FileNotFound", "No such file or directory");
    }
    // Checked before the state is rewritten, so a masked unit stays masked after the error.
    if (entry->second == "masked") {
        return sd_bus_error_set(error, "org.freedesktop.systemd1.UnitMasked", ("Unit file " + unit + " is masked.").c_str());
    }
    entry->second = "enabled";
    const std::string link = "/etc/systemd/system/multi-user.target.wants/" + unit;
    const std::string target = "/lib/systemd/system/" + unit;
    // The reply is carries_install_info true, then an array of one change: its type, link and
    // target. For example, unit "a.service" yields the link
    // /etc/systemd/system/multi-user.target.wants/a.service pointing at
    // /lib/systemd/system/a.service.
    return sd_bus_reply_method_return(message, "ba(sss)", 1, 1, "symlink", link.c_str(), target.c_str());
}

int disableUnitFiles(sd_bus_message* message, void*, sd_bus_error* error) {
    const std::string unit = readUnitList(message);
    int runtime = 0;
    sd_bus_message_read(message, "b", &runtime);
    say("call DisableUnitFiles " + unit + " runtime=" + std::to_string(runtime));
    holdBack();
    if (refuse) return refused(error);
    const auto entry = units.find(unit);
    // An unknown unit is not an error here, and a masked unit keeps its state. The reply is always
    // an empty change list, since the 0 is the array's element count.
    if (entry != units.end() && entry->second != "masked") entry->second = "disabled";
    return sd_bus_reply_method_return(message, "a(sss)", 0);
}

// Shared by StartUnit, StopUnit and RestartUnit; method only names the call in the printed line.
// The unit must be in the table, but its state is not checked, and each accepted call gets the
// same job path.
int unitJob(sd_bus_message* message, const char* method, sd_bus_error* error) {
    const char* unit = "";
    const char* mode = "";
    sd_bus_message_read(message, "ss", &unit, &mode);
    say(std::string("call ") + method + " " + unit + " " + mode);
    holdBack();
    if (refuse) return refused(error);
    if (units.find(unit) == units.end()) return notFound(error, unit);
    return sd_bus_reply_method_return(message, "o", "/org/freedesktop/systemd1/job/1");
}

int startUnit(sd_bus_message* message, void*, sd_bus_error* error) { return unitJob(message, "StartUnit", error); }
int stopUnit(sd_bus_message* message, void*, sd_bus_error* error) { return unitJob(message, "StopUnit", error); }
int restartUnit(sd_bus_message* message, void*, sd_bus_error* error) { return unitJob(message, "RestartUnit", error); }

int reload(sd_bus_message* message, void*, sd_bus_error* error) {
    say("call Reload");
    holdBack();
    if (refuse) return refused(error);
    return sd_bus_reply_method_return(message, "");
}

// Every method is marked unprivileged, so callers need no extra privilege for sd-bus to dispatch
// the call.
const sd_bus_vtable managerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetUnitFileState", "s", "s", getUnitFileState, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EnableUnitFiles", "asbb", "ba(sss)", enableUnitFiles, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DisableUnitFiles", "asb", "a(sss)", disableUnitFiles, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StartUnit", "ss", "o", startUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StopUnit", "ss", "o", stopUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RestartUnit", "ss", "o", restartUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Reload", "", "", reload, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ADDRESS [UNIT=STATE ...] [--refuse] [--delay-ms=N]\n", argv[0]);
        return 2;
    }
    // Arguments after ADDRESS may come in any order. Ones without "=" other than --refuse are
    // ignored, and a repeated UNIT keeps its last STATE. The --delay-ms= prefix is tested before
    // the generic "=" split.
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--refuse") {
            refuse = true;
        } else if (argument.rfind("--delay-ms=", 0) == 0) {
            // Skips the 11 characters of "--delay-ms=": "--delay-ms=250" gives 250.
            delayMilliseconds = std::stoi(argument.substr(11));
        } else if (const auto equals = argument.find('='); equals != std::string::npos) {
            units[argument.substr(0, equals)] = argument.substr(equals + 1);
        }
    }
    sd_bus* bus = nullptr;
    // Being a bus client makes the connection register with the bus, which it needs before it can
    // request a well-known name.
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, argv[1]) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        std::fprintf(stderr, "cannot connect to %s\n", argv[1]);
        return 1;
    }
    // The object is added before the name is requested, so any client that sees the name owned can
    // already call the manager.
    if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                                 managerVtable, nullptr) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.systemd1", 0) < 0) {
        std::fprintf(stderr, "cannot serve the manager object\n");
        return 1;
    }
    // Printed only once the name is owned, so a test can wait on this line before starting the
    // registration.
    say("ready");
    for (;;) {
        // A positive result means work was done and more may be queued, so the loop processes
        // again without waiting. Zero means nothing is pending, so it blocks in sd_bus_wait with
        // no timeout.
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) return 0; // the bus went away
        if (processed > 0) continue;
        if (sd_bus_wait(bus, UINT64_MAX) < 0) return 0;
    }
}
