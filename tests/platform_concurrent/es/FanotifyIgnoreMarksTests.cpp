// What forgetting a file that arrived under a new name does to the marks of
// one real fanotify group: decisions taken before are refused whether or not
// a mark stands, and the file is reopened only to take its mark away.
// Needs CAP_SYS_ADMIN (skipped without it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/es/FanotifyIgnoreMarks.hpp"
#include "platform/system/FileDescriptor.hpp"
#include "support/TemporaryDirectory.hpp"

namespace pellmark {
namespace {

class IgnoreMarksForgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int group = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        // When fanotify_init fails, for example without CAP_SYS_ADMIN, group_ stays null and each
        // test skips itself before touching marks_.
        if (group < 0) return;
        group_ = std::make_shared<FanotifyGroup>(group);
        anchor_ = FileDescriptor::open(directory_.path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_TRUE(anchor_);
        struct stat status {};
        ASSERT_EQ(::fstat(anchor_.get(), &status), 0);
        alignas(file_handle) char handle[sizeof(file_handle) + MAX_HANDLE_SZ];
        reinterpret_cast<file_handle*>(handle)->handle_bytes = MAX_HANDLE_SZ;
        int mountId = -1;
        // With an empty path and AT_EMPTY_PATH, this asks for the handle of the anchor directory
        // itself. Setting handle_bytes to MAX_HANDLE_SZ lets any handle fit, and only mountId is
        // kept from the call.
        ASSERT_EQ(::name_to_handle_at(anchor_.get(), "", reinterpret_cast<file_handle*>(handle), &mountId,
                                      AT_EMPTY_PATH),
                  0);
        marks_ = std::make_unique<FanotifyIgnoreMarks>(group_, FanotifyIgnoreMarks::Removal::flush);
        // There is one filesystem: the temporary directory's device, its mount id and the anchor
        // descriptor, which anchor_ keeps open for as long as marks_ lives.
        marks_->setFilesystems({{status.st_dev, mountId, anchor_.get()}});
    }

    void TearDown() override {
        // marks_ is destroyed first, while the group it shares is still open.
        marks_.reset();
        if (group_) group_->close();
    }

    struct File {
        FileDescriptor descriptor;
        dev_t device = 0;
        ino_t inode = 0;
    };

    File makeFile(const std::string& name) {
        const std::string path = directory_ / name;
        std::ofstream(path) << "text";
        File file{FileDescriptor::open(path, O_RDONLY | O_CLOEXEC)};
        struct stat status {};
        EXPECT_EQ(::fstat(file.descriptor.get(), &status), 0);
        file.device = status.st_dev;
        file.inode = status.st_ino;
        return file;
    }

    // A reopening that counts its calls and gives `file` again, or fails
    // with `error`.
    std::function<FileDescriptor()> reopening(const File& file, int& calls, int error = 0) {
        // file and calls are captured by reference, so both must outlive every call of the
        // returned function.
        return [&file, &calls, error] {
            ++calls;
            if (error != 0) {
                errno = error;
                return FileDescriptor(-1);
            }
            // dup gives the reopening a descriptor of its own, so the caller's File keeps its
            // original descriptor.
            return FileDescriptor(::dup(file.descriptor.get()));
        };
    }

    testing::TemporaryDirectory directory_;
    std::shared_ptr<FanotifyGroup> group_;
    FileDescriptor anchor_;
    std::unique_ptr<FanotifyIgnoreMarks> marks_;
};

TEST_F(IgnoreMarksForgetTest, WithNoMarkPlacedNothingIsReopenedAndEarlierDecisionsAreStillRefused) {
    if (!group_) GTEST_SKIP() << "fanotify_init was refused (CAP_SYS_ADMIN is needed)";
    const File renamed = makeFile("renamed");
    const File other = makeFile("other");
    // This generation stands for a decision taken before the forgetting below.
    const std::uint64_t decidedAt = marks_->generation();
    int reopened = 0;

    marks_->forget(renamed.device, renamed.inode, reopening(renamed, reopened));

    EXPECT_EQ(reopened, 0);
    // The decision came before forget, so it is refused even though no mark was ever placed on
    // this file.
    EXPECT_FALSE(marks_->place(renamed.descriptor.get(), decidedAt));
    EXPECT_TRUE(marks_->place(other.descriptor.get(), decidedAt));
    // Decided afresh, after the rename: the file may be marked again.
    EXPECT_TRUE(marks_->place(renamed.descriptor.get(), marks_->generation()));
}

TEST_F(IgnoreMarksForgetTest, WithMarksPlacedTheFileIsReopenedAndOnlyAnUnknownFailureTakesEveryMarkAway) {
    if (!group_) GTEST_SKIP() << "fanotify_init was refused (CAP_SYS_ADMIN is needed)";
    // Each case gives the reopening's errno (0 means it succeeds) and how many marks should remain
    // afterwards. The only mark placed before forget is the one on other.
    const struct {
        const char* what;
        int error;
        std::size_t marksLeft;
    } cases[] = {
        {"reopened", 0, 1},
        {"gone, its mark with it", ESTALE, 1},
        {"not reopened for another reason", EACCES, 0},
    };
    int round = 0;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // Each round starts with no marks, so marksLeft counts only this round's mark.
        marks_->clear();
        // round gives fresh names, so no file from an earlier round is reused.
        const File renamed = makeFile("renamed" + std::to_string(round));
        const File other = makeFile("other" + std::to_string(round++));
        // This leaves one mark standing in the group, which makes forget reopen the renamed file.
        ASSERT_TRUE(marks_->place(other.descriptor.get(), marks_->generation()));
        int reopened = 0;

        marks_->forget(renamed.device, renamed.inode, reopening(renamed, reopened, entry.error));

        EXPECT_EQ(reopened, 1);
        // For example, with ESTALE the mark on other stays and the count remains 1; with EACCES it
        // drops from 1 to 0.
        EXPECT_EQ(marks_->placedCount(), entry.marksLeft);
    }
}

} // namespace
} // namespace pellmark
