#include "platform/bundle/RealBundleOpener.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <variant>

#include "platform/bundle/InfoPlist.hpp"
#include "platform/log/Logger.hpp"
#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

namespace {

struct FileRead {
    bool exists = false;
    std::string bytes;
    std::optional<std::string> error;
};

// An information list is a few KiB; the cap keeps a hostile one from making
// the daemon allocate without bound.
constexpr std::size_t maximumInfoListBytes = std::size_t{1} << 20;

// The daemon opens folders its clients name, as root. So a link planted as
// the list is not followed, a FIFO cannot block the open, a device is never
// read, and a file is read only up to the cap. A refused list is reported
// like an unreadable one: the bundle opens with no entries.
FileRead readFile(const std::string& path) {
    FileRead result;
    const FileDescriptor file = FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!file) {
        if (errno != ENOENT && errno != ENOTDIR) {
            result.exists = true;
            result.error = errno == ELOOP ? "a symbolic link, which is not followed" : std::strerror(errno);
        }
        return result;
    }
    result.exists = true;
    const auto status = file.status();
    if (!status || !S_ISREG(status->st_mode)) {
        result.error = "not a regular file";
    } else if (static_cast<std::uint64_t>(status->st_size) > maximumInfoListBytes ||
               !file.readAllInto(result.bytes, maximumInfoListBytes)) {
        result.error = "unreadable or larger than 1 MiB";
    }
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
