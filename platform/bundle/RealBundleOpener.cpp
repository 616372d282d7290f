#include "platform/bundle/RealBundleOpener.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <variant>

#include "platform/bundle/InfoPlist.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {

namespace {

struct FileRead {
    bool exists = false;
    std::string bytes;
    std::optional<std::string> error;
};

FileRead readFile(const std::string& path) {
    FileRead result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            result.exists = true;
            result.error = std::strerror(errno);
        }
        return result;
    }
    result.exists = true;
    char buffer[16384];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = std::strerror(errno);
            break;
        }
        if (count == 0) {
            break;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return result;
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::optional<Bundle> RealBundleOpener::open(const std::string& path) const {
    if (path.empty() || !isDirectory(path)) {
        return std::nullopt;
    }
    for (const char* relative : {"/Contents/Info.plist", "/Info.plist"}) {
        const std::string infoPath = path + relative;
        FileRead file = readFile(infoPath);
        if (!file.exists) {
            continue;
        }
        std::optional<std::string> error;
        if (file.error) {
            error = "Cannot read " + infoPath + ": " + *file.error;
        } else {
            auto parsed = parseInfoPlist(file.bytes);
            if (auto* strings = std::get_if<Bundle::InfoStrings>(&parsed)) {
                return Bundle(path, std::move(*strings));
            }
            error = infoPath + " is " + std::get<InfoPlistError>(parsed).description;
        }
        log::logger("bundle").error("Unusable bundle information: {}", *error);
        return Bundle(path, {}, std::move(error));
    }
    return Bundle(path, {});
}

std::optional<Bundle> RealBundleOpener::mainBundle() const {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return open(mainBundlePath(executable.string()));
}

std::string RealBundleOpener::mainBundlePath(const std::string& executablePath) {
    const std::filesystem::path executable(executablePath);
    const auto folder = executable.parent_path();
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
        return folder.parent_path().parent_path().string();
    }
    return folder.string();
}

} // namespace pellmark
