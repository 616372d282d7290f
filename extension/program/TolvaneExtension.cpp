// The extension program: the fanotify backend over the configured scope.
//
//   TolvaneExtension [--watch-filesystem PATH]... [--watch-mount PATH]...
//                    [--watch-directory PATH]... [--ignore-marks PATH]...
//
// Without options it watches the filesystems holding "/" and "/home".
// --ignore-marks names a watched PATH whose files every process may open
// the kernel may stop asking about (off by default: see the ignore marks
// in docs/linux-mapping.md).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "extension/program/ExtensionProcess.hpp"
#include "platform/es/RealEndpointSecurity.hpp"
#include "platform/es/RealExecutableIdentityProvider.hpp"
#include "platform/log/Logger.hpp"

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
    std::vector<std::string> marked;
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
        } else if (option == "--ignore-marks") {
            marked.push_back(path);
        } else {
            return false;
        }
    }
    if (scope.empty()) scope = defaultScope();
    for (const std::string& path : marked) {
        bool found = false;
        for (FanotifyMark& mark : scope) {
            if (mark.path != path) continue;
            mark.ignoreMarks = true;
            found = true;
        }
        if (!found) {
            std::fprintf(stderr, "--ignore-marks %s names no watched path\n", path.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<FanotifyMark> scope;
    if (!parseScope(argc, argv, scope)) {
        std::fprintf(stderr,
                     "usage: TolvaneExtension [--watch-filesystem PATH]... [--watch-mount PATH]... "
                     "[--watch-directory PATH]... [--ignore-marks PATH]...\n");
        return 2;
    }

    log::logger("extension").info("PellmarkExtension process starting");
    ExtensionProcess process;
    RealEndpointSecurity::Options options;
    options.scope = std::move(scope);
    options.identities = std::make_shared<RealExecutableIdentityProvider>(process.codeSigning());
    RealEndpointSecurity backend(std::move(options));
    process.run(backend);
}
