/*
 * Reads /proc/PID/stat by pid or through a held /proc/PID directory and parses the parent pid and
 * start time from the fields after the command name. Symbolic links are read with readlinkat into
 * a buffer that grows until the answer is shorter than it. Every failure is returned as nullopt,
 * never thrown.
 */
#include "platform/system/ProcessStatus.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <vector>

namespace pellmark {

namespace {

// Reads a small /proc file in one go.
std::optional<std::string> readSmallFile(int directory, const char* path) {
    // With AT_FDCWD the path is absolute; with a held directory, a name relative to it.
    const int fd = ::openat(directory, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 1024> buffer;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            ::close(fd);
            // The descriptor is closed on end of file and on error alike; only a clean end of file
            // returns the text.
            return count == 0 ? std::optional<std::string>(std::move(text)) : std::nullopt;
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

template <typename Number>
std::optional<Number> numberAt(std::string_view text) {
    Number value{};
    // The whole field must be a number: "12x" or an empty field gives nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<ProcessStatus> parseProcessStatus(std::string_view statText) {
    // The last ')' ends the command name even when the name holds ')' itself, as in "(a) b)".
    const auto close = statText.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // Fields from 3 (state) on, separated by single blanks.
    std::vector<std::string_view> fields;
    std::string_view rest = statText.substr(close + 1);
    while (!rest.empty()) {
        // A trailing newline is skipped as a separator, so it never yields an empty field.
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    // Field N is at index N - 3: the parent pid (field 4) is at 1, the start time (field 22) at
    // 19, so at least 20 fields are needed.
    constexpr std::size_t ppidField = 4 - 3;
    constexpr std::size_t startTimeField = 22 - 3;
    if (fields.size() <= startTimeField) {
        return std::nullopt;
    }
    const auto ppid = numberAt<pid_t>(fields[ppidField]);
    const auto startTime = numberAt<std::uint64_t>(fields[startTimeField]);
    if (!ppid || !startTime) {
        return std::nullopt;
    }
    return ProcessStatus{*ppid, *startTime};
}

std::optional<ProcessStatus> readProcessStatus(pid_t pid) {
    const auto text = readSmallFile(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/stat").c_str());
    return text ? parseProcessStatus(*text) : std::nullopt;
}

std::optional<ProcessStatus> readProcessStatusAt(int processDirectory) {
    const auto text = readSmallFile(processDirectory, "stat");
    return text ? parseProcessStatus(*text) : std::nullopt;
}

std::optional<std::string> readLinkText(const std::string& linkPath) {
    return readLinkTextAt(AT_FDCWD, linkPath.c_str());
}

std::optional<std::string> readLinkTextAt(int directory, const char* linkPath) {
    // Room for any path name in one call: the names of /proc's links are
    // made in a page, so a second call is for other links only.
    std::array<char, PATH_MAX> first;
    // A length equal to the buffer size may be truncated, so only a shorter one is accepted as the
    // whole target.
    ssize_t length = ::readlinkat(directory, linkPath, first.data(), first.size());
    if (length < 0) {
        return std::nullopt;
    }
    if (static_cast<std::size_t>(length) < first.size()) {
        return std::string(first.data(), static_cast<std::size_t>(length));
    }
    // Longer targets retry at twice PATH_MAX, then double again until one fits.
    std::string target(first.size() * 2, '\0');
    for (;;) {
        length = ::readlinkat(directory, linkPath, target.data(), target.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

} // namespace pellmark
