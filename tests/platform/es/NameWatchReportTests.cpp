// The rename watch's reports: what the watch's process writes the guard
// reads back unchanged, and bytes that are not such a report are refused
// (a report the guard misread could keep a mark that should go).
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>

#include "platform/es/NameWatchReport.hpp"

namespace pellmark {
namespace {

// Writes a file_handle header whose handle_bytes matches the filler bytes that follow, so the
// declared length and the real length agree unless the caller cuts or extends the bytes.
std::string handleBytes(unsigned int length) {
    file_handle header{};
    header.handle_bytes = length;
    header.handle_type = 1;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(length, '\x5a');
    return bytes;
}

// Hands the decoder a pointer and size over the string's bytes.
std::optional<NameWatchReport> decoded(const std::string& bytes) {
    return decodeNameWatchReport({bytes.data(), bytes.size()});
}

// Covers a filesystems report with no entries and one with two, an arrival with a device, an inode
// and an eight-byte handle, and a clear. Each must encode within nameWatchReportMaxSize and decode
// to an equal report.
TEST(NameWatchReportTest, EveryKindOfReportReadsBackUnchanged) {
    NameWatchReport arrived{.kind = NameWatchReport::Kind::arrived};
    arrived.device = 0x0803;
    arrived.inode = 0x1234'5678'9abcULL;
    arrived.handle = handleBytes(8);
    const NameWatchReport reports[] = {
        {.kind = NameWatchReport::Kind::filesystems},
        {.kind = NameWatchReport::Kind::filesystems, .filesystems = {{0x0801, 27}, {0x0fe01, 113}}},
        arrived,
        {.kind = NameWatchReport::Kind::clear},
    };
    for (const NameWatchReport& report : reports) {
        const std::string bytes = encodeNameWatchReport(report);
        EXPECT_LE(bytes.size(), nameWatchReportMaxSize);
        EXPECT_EQ(decoded(bytes), report);
    }
}

TEST(NameWatchReportTest, BytesThatAreNoReportAreRefused) {
    NameWatchReport arrived{.kind = NameWatchReport::Kind::arrived, .device = 1, .handle = handleBytes(8)};
    const std::string good = encodeNameWatchReport(arrived);
    const std::string filesystems =
        encodeNameWatchReport({.kind = NameWatchReport::Kind::filesystems, .filesystems = {{1, 2}}});
    std::string tooManyFilesystems = filesystems;
    const std::uint32_t count = nameWatchFilesystemLimit + 1;
    // The four bytes after the leading 32-bit word are overwritten with nameWatchFilesystemLimit +
    // 1. The report is refused on that count alone, whatever the bytes that follow.
    std::memcpy(tooManyFilesystems.data() + sizeof(std::uint32_t), &count, sizeof count);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"a kind no build writes", std::string("\x09\0\0\0", 4)},
        {"a clear with bytes after it", encodeNameWatchReport({.kind = NameWatchReport::Kind::clear}) + "x"},
        {"an arrival without its inode", good.substr(0, sizeof(std::uint32_t) + sizeof(std::uint64_t) + 4)},
        {"a handle cut short", good.substr(0, good.size() - 1)},
        {"a handle with bytes after it", good + "x"},
        {"a handle longer than the kernel makes",
         encodeNameWatchReport({.kind = NameWatchReport::Kind::arrived, .handle = handleBytes(MAX_HANDLE_SZ + 1)})},
        {"a filesystem cut short", filesystems.substr(0, filesystems.size() - 1)},
        {"more filesystems than a report holds", tooManyFilesystems},
    };
    // Each failure names the case it came from.
    for (const auto& entry : cases) {
        EXPECT_FALSE(decoded(entry.bytes).has_value()) << entry.what;
    }
}

} // namespace
} // namespace pellmark
