/*
 * Owns one descriptor: the destructor, move assignment and reset close the one held, and release
 * gives it up without closing. Every read goes through fd_, so status, contents and path all
 * describe the file that was opened. readAllInto grows its buffer by doubling up to limit + 1
 * bytes, so a file of exactly limit bytes fits and one byte more shows it is too large.
 */
#include "platform/system/FileDescriptor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace pellmark {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        // The self-move check keeps this from closing the descriptor it is about to take back.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    return std::exchange(fd_, -1);
}

void FileDescriptor::reset(int fd) {
    // Resetting to the descriptor already held keeps it open instead of closing it.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

FileDescriptor FileDescriptor::open(const std::string& path, int flags) {
    return openAt(AT_FDCWD, path, flags);
}

FileDescriptor FileDescriptor::openAt(int directory, const std::string& name, int flags) {
    int fd;
    do {
        // O_CLOEXEC is always added, so no descriptor opened here is passed to programs the
        // process starts.
        fd = ::openat(directory, name.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

std::optional<struct stat> FileDescriptor::status() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return st;
}

std::optional<std::string> FileDescriptor::readAll(std::size_t limit) const {
    std::string bytes;
    if (!readAllInto(bytes, limit)) return std::nullopt;
    return bytes;
}

bool FileDescriptor::readAllInto(std::string& bytes, std::size_t limit) const {
    bytes.clear();
    std::size_t size = 0;
    for (;;) {
        // With limit 20000: the first buffer is 16384 bytes; once those are filled it grows to
        // min(32768, 20001) = 20001, and a file of 20000 bytes then reads to its end.
        if (bytes.size() < size + 16384) bytes.resize(std::min(std::max<std::size_t>(size * 2, 16384), limit + 1));
        if (bytes.size() <= size) return false; // more than the limit
        const ssize_t count = ::read(fd_, bytes.data() + size, bytes.size() - size);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (count == 0) break;
        size += static_cast<std::size_t>(count);
        if (size > limit) return false;
    }
    bytes.resize(size);
    return true;
}

std::optional<std::string> FileDescriptor::realPath() const {
    const std::string link = "/proc/self/fd/" + std::to_string(fd_);
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink neither adds a NUL nor reports truncation; a result that fills the buffer may
        // be cut off, so the buffer doubles and the call repeats.
        const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0) return std::nullopt;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace pellmark
