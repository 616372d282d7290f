/*
 * Turns NameWatchReports into native-layout bytes and back. Each report is a 32-bit kind followed
 * by that kind's fields. Decoding accepts only an exact length for each kind, within the
 * filesystem and handle limits.
 */
#include "platform/es/NameWatchReport.hpp"

#include <fcntl.h>

#include <cstring>

namespace pellmark {

namespace {

// Sixteen bytes per filesystem. The explicit unused field fills what would be padding, so every
// byte sent is written.
struct WireFilesystem {
    std::uint64_t device;
    std::int32_t mountId;
    std::int32_t unused;
};

template <typename T>
void append(std::string& bytes, const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Reads the next value, if the bytes still hold one.
template <typename T>
bool take(std::span<const char>& bytes, T& value) {
    if (bytes.size() < sizeof value) return false;
    std::memcpy(&value, bytes.data(), sizeof value);
    bytes = bytes.subspan(sizeof value);
    return true;
}

} // namespace

// For two filesystems this writes 4 + 4 + 2 × 16 = 40 bytes. An arrived report writes 20 bytes
// plus its handle, and clear writes only the kind.
std::string encodeNameWatchReport(const NameWatchReport& report) {
    std::string bytes;
    append(bytes, static_cast<std::uint32_t>(report.kind));
    switch (report.kind) {
    case NameWatchReport::Kind::filesystems:
        append(bytes, static_cast<std::uint32_t>(report.filesystems.size()));
        for (const auto& filesystem : report.filesystems) {
            append(bytes, WireFilesystem{static_cast<std::uint64_t>(filesystem.device), filesystem.mountId, 0});
        }
        break;
    case NameWatchReport::Kind::arrived:
        append(bytes, static_cast<std::uint64_t>(report.device));
        append(bytes, static_cast<std::uint64_t>(report.inode));
        bytes += report.handle;
        break;
    case NameWatchReport::Kind::clear:
        break;
    }
    return bytes;
}

std::optional<NameWatchReport> decodeNameWatchReport(std::span<const char> bytes) {
    NameWatchReport report;
    std::uint32_t kind = 0;
    if (!take(bytes, kind)) return std::nullopt;
    report.kind = static_cast<NameWatchReport::Kind>(kind);
    switch (report.kind) {
    case NameWatchReport::Kind::filesystems: {
        std::uint32_t count = 0;
        // The count must match the remaining bytes exactly, so each take in the loop below always
        // has its 16 bytes.
        if (!take(bytes, count) || count > nameWatchFilesystemLimit || bytes.size() != count * sizeof(WireFilesystem)) {
            return std::nullopt;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            WireFilesystem entry{};
            take(bytes, entry);
            report.filesystems.push_back({static_cast<dev_t>(entry.device), entry.mountId});
        }
        return report;
    }
    case NameWatchReport::Kind::arrived: {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        file_handle header{};
        if (!take(bytes, device) || !take(bytes, inode) || bytes.size() < sizeof header) return std::nullopt;
        std::memcpy(&header, bytes.data(), sizeof header);
        // The handle must be one complete file_handle, header plus handle_bytes, with nothing left
        // over.
        if (header.handle_bytes > MAX_HANDLE_SZ || bytes.size() != sizeof header + header.handle_bytes) {
            return std::nullopt;
        }
        report.device = static_cast<dev_t>(device);
        report.inode = static_cast<ino_t>(inode);
        report.handle.assign(bytes.data(), bytes.size());
        return report;
    }
    case NameWatchReport::Kind::clear:
        if (!bytes.empty()) return std::nullopt;
        return report;
    }
    // Reached for any kind value outside the three known ones.
    return std::nullopt;
}

} // namespace pellmark
