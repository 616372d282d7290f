// An owned file descriptor, closed exactly once, and the few reads the
// signature layer makes through one. Reading through a descriptor ties every
// fact (status, bytes, path) to the one file that was opened, whatever
// happens to the path since.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

namespace pellmark {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives up ownership without closing.
    int release();
    // Closes the descriptor held, if any, and holds `fd` instead.
    void reset(int fd = -1);

    // open(2) that retries on EINTR; the descriptor is invalid on failure,
    // with errno set.
    static FileDescriptor open(const std::string& path, int flags);
    static FileDescriptor openAt(int directory, const std::string& name, int flags);

    std::optional<struct stat> status() const;

    // The whole file, or nothing when it cannot be read or is larger than
    // the limit (so a hostile file never makes us allocate without bound).
    std::optional<std::string> readAll(std::size_t limit) const;
    // The same into a caller's buffer, whose memory is reused: false when
    // the file cannot be read or is too large.
    bool readAllInto(std::string& bytes, std::size_t limit) const;

    // The path the kernel holds for the open file: links resolved, as
    // /proc/self/fd shows it.
    std::optional<std::string> realPath() const;

private:
    int fd_ = -1;
};

} // namespace pellmark
