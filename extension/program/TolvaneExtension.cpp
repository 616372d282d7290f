// The extension program: the fanotify backend over the configured scope.
//
//   TolvaneExtension [--watch-filesystem PATH]... [--watch-mount PATH]...
//                    [--watch-directory PATH]... [--no-ignore-marks PATH]...
//
// Without options it watches the filesystems holding "/" and "/home".
// Files every process may open, the kernel stops asking about (ignore
// marks, see docs/linux-mapping.md), with the rename watch TolvaneNameWatch
// from this program's folder; --no-ignore-marks names a watched PATH where
// it should keep asking. --ignore-marks PATH, the switch of when marks were
// off by default, is still taken and changes nothing.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "extension/program/ExtensionProcess.hpp"
#include "platform/es/RealEndpointSecurity.hpp"
#include "platform/es/RealExecutableIdentityProvider.hpp"
#include "platform/log/Logger.hpp"
#include "platform/system/DescriptorLimit.hpp"

using namespace pellmark;

namespace {

std::vector<FanotifyMark> defaultScope() {
    std::vector<FanotifyMark> scope;
    std::set<dev_t> devices;
    for (const char* path : {"/", "/home"}) {
        struct stat status {};
        if (::stat(path, &status) == 0 && devices.insert(status.st_dev).second) {
            scope.push_back({FanotifyMark::Kind::filesystem, path});
        }
    }
    return scope;
}

bool parseScope(int argc, char** argv, std::vector<FanotifyMark>& scope) {
    // Each watched PATH named, and whether its switch is on.
    std::vector<std::pair<std::string, bool>> switches;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return false;
        const std::string path = argv[++i];
        if (option == "--watch-filesystem") {
            scope.push_back({FanotifyMark::Kind::filesystem, path});
        } else if (option == "--watch-mount") {
            scope.push_back({FanotifyMark::Kind::mount, path});
        } else if (option == "--watch-directory") {
            scope.push_back({FanotifyMark::Kind::directory, path});
        } else if (option == "--ignore-marks" || option == "--no-ignore-marks") {
            switches.emplace_back(path, option == "--ignore-marks");
        } else {
            return false;
        }
    }
    if (scope.empty()) scope = defaultScope();
    for (const auto& [path, on] : switches) {
        bool found = false;
        for (FanotifyMark& mark : scope) {
            if (mark.path != path) continue;
            mark.ignoreMarks = on;
            found = true;
        }
        if (!found) {
            std::fprintf(stderr, "%s %s names no watched path\n", on ? "--ignore-marks" : "--no-ignore-marks",
                         path.c_str());
            return false;
        }
    }
    return true;
}

// Installed and built side by side with this program.
std::string nameWatchProgram() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (self.parent_path() / "TolvaneNameWatch").string();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<FanotifyMark> scope;
    if (!parseScope(argc, argv, scope)) {
        std::fprintf(stderr,
                     "usage: TolvaneExtension [--watch-filesystem PATH]... [--watch-mount PATH]... "
                     "[--watch-directory PATH]... [--no-ignore-marks PATH]...\n");
        return 2;
    }

    log::logger("extension").info("PellmarkExtension process starting");
    // Before the fanotify client sizes what it keeps by the limit.
    log::logger("extension").info("Open descriptors allowed: {}", raiseDescriptorLimit());
    ExtensionProcess process;
    RealEndpointSecurity::Options options;
    options.scope = std::move(scope);
    options.nameWatchProgram = nameWatchProgram();
    options.identities = std::make_shared<RealExecutableIdentityProvider>(process.codeSigning());
    RealEndpointSecurity backend(std::move(options));
    process.run(backend);
}
