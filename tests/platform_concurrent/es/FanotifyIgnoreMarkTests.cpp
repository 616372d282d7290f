// Ignore marks against the real kernel: a file the handler lets go unasked
// is not asked about again, until the cache is cleared, until a rename or a
// hard link gives it a name the handler would refuse, or until a folder
// moves. The handler here refuses every name starting with "protected".
// Needs CAP_SYS_ADMIN (skipped without it); marks only the test's own
// temporary directory (the rename watch listens to its filesystem).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "ChildProcess.hpp"
#include "platform/es/RealEndpointSecurity.hpp"

namespace pellmark {
namespace {

using namespace std::chrono_literals;
using testing::runChild;

const ESKernelEventType ignoreMarkOpens[] = {ESKernelEventType::authOpen};

class IgnoreMarkTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellmark-ignore-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        watched_ = base_ + "/watched";
        plain_ = watched_ + "/plain";
        std::filesystem::create_directory(watched_);
        std::ofstream(plain_) << "plain text";
    }

    void TearDown() override {
        // Joins the client's threads before the pointer the handler reads goes.
        if (client_) (void)client_->deleteClient();
        client_.reset();
        std::filesystem::remove_all(base_);
    }

    // False (with the reason in skipReason_) when this process may not watch.
    bool startGuard(bool ignoreMarks = true) {
        RealEndpointSecurity::Options options;
        options.scope = {{FanotifyMark::Kind::directory, watched_, ignoreMarks}};
        security_ = std::make_unique<RealEndpointSecurity>(std::move(options));
        auto outcome = security_->newClient([this](const ESMessage& message) {
            const std::string path = message.open()->file.path.value_or("?");
            {
                std::lock_guard lock(mutex_);
                ++asked_[path];
            }
            if (std::filesystem::path(path).filename() == "held") {
                // Left unanswered, retained, for the client's deletion to allow.
                retainMessage(message);
                std::lock_guard lock(mutex_);
                held_ = message;
                heldArrived_.notify_all();
                return;
            }
            if (std::filesystem::path(path).filename().string().starts_with("protected")) {
                client_->respondFlagsResult(message, 0, false);
            } else {
                client_->respondAllowIgnoringFile(message);
            }
        });
        if (outcome.result == ESNewClientResult::errNotPermitted) {
            skipReason_ = "fanotify needs CAP_SYS_ADMIN, which this process lacks";
            return false;
        }
        EXPECT_EQ(outcome.result, ESNewClientResult::success);
        client_ = std::move(outcome.client);
        EXPECT_EQ(client_->subscribe(ignoreMarkOpens), ESReturn::success);
        return client_ != nullptr;
    }

    int timesAsked(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto found = asked_.find(path);
        return found == asked_.end() ? 0 : found->second;
    }

    static bool catOpens(const std::string& path) { return runChild({"/bin/cat", path}).exitStatus == 0; }

    // The rename watch acts a moment after the rename: waits for it.
    static bool eventually(const std::function<bool()>& condition) {
        for (auto waited = 0ms; waited < 5000ms; waited += 10ms) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return condition();
    }

    // Whether, in one of a few tries, an open right after another was not
    // asked about. Tries, since a folder moved anywhere on this shared
    // filesystem (by anyone) takes every mark away.
    bool becomesUnasked(const std::string& path) const {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!catOpens(path)) return false;
            const int asked = timesAsked(path);
            if (!catOpens(path)) return false;
            if (timesAsked(path) == asked) return true;
        }
        return false;
    }

    std::string base_, watched_, plain_, skipReason_;
    std::unique_ptr<RealEndpointSecurity> security_;
    std::shared_ptr<EndpointSecurityClient> client_;
    mutable std::mutex mutex_;
    std::condition_variable heldArrived_;
    std::map<std::string, int> asked_;  // guarded by mutex_
    std::optional<ESMessage> held_;     // guarded by mutex_
};

TEST_F(IgnoreMarkTest, AFileLetGoUnaskedIsNotAskedAboutAgain) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    EXPECT_TRUE(becomesUnasked(plain_));
    EXPECT_GE(timesAsked(plain_), 1);
}

TEST_F(IgnoreMarkTest, ClearingTheCacheTakesTheMarksAway) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    ASSERT_TRUE(becomesUnasked(plain_));
    const int asked = timesAsked(plain_);
    EXPECT_EQ(client_->clearCache(), ESReturn::success);
    EXPECT_TRUE(catOpens(plain_));
    EXPECT_EQ(timesAsked(plain_), asked + 1);
}

TEST_F(IgnoreMarkTest, AFileWithASecondNameIsNeverMarked) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    std::filesystem::create_directory(base_ + "/elsewhere");
    std::filesystem::create_hard_link(plain_, base_ + "/elsewhere/second-name");
    EXPECT_TRUE(catOpens(plain_));
    EXPECT_TRUE(catOpens(plain_));
    EXPECT_EQ(timesAsked(plain_), 2);
}

TEST_F(IgnoreMarkTest, TheScopesSwitchTurnsMarksOff) {
    if (!startGuard(false)) GTEST_SKIP() << skipReason_;
    EXPECT_TRUE(catOpens(plain_));
    EXPECT_TRUE(catOpens(plain_));
    EXPECT_EQ(timesAsked(plain_), 2);
}

// A marked file that gains a protected name, by a rename or a hard link, is
// asked about again under that name and refused.
TEST_F(IgnoreMarkTest, ANewProtectedNameTakesTheMarkAway) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    const struct {
        const char* what;
        void (*give)(const std::string& from, const std::string& to);
    } cases[] = {
        {"rename", [](const std::string& from, const std::string& to) { std::filesystem::rename(from, to); }},
        {"hard link",
         [](const std::string& from, const std::string& to) { std::filesystem::create_hard_link(from, to); }},
    };
    int round = 0;
    for (const auto& change : cases) {
        SCOPED_TRACE(change.what);
        const std::string file = watched_ + "/file" + std::to_string(round);
        const std::string protectedName = watched_ + "/protected" + std::to_string(round++);
        std::ofstream(file) << "text";
        ASSERT_TRUE(becomesUnasked(file));

        change.give(file, protectedName);
        EXPECT_TRUE(eventually([&] { return !catOpens(protectedName); }));
        EXPECT_GE(timesAsked(protectedName), 1);
    }
}

// Closing the rename watch's group waits for every open that waits on an
// answer while passing one of its marks: the client must have answered its
// own first, or its deletion would never return.
TEST_F(IgnoreMarkTest, DeletingTheClientWithAnOpenWaitingAllowsItAndReturns) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    const std::string held = watched_ + "/held";
    std::ofstream(held) << "held text";
    testing::ChildProcess cat({"/bin/cat", held});
    {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(heldArrived_.wait_for(lock, 10s, [this] { return held_.has_value(); }));
    }
    EXPECT_EQ(client_->deleteClient(), ESReturn::success);
    const auto result = cat.wait();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "held text");
    std::lock_guard lock(mutex_);
    releaseMessage(*held_);
}

TEST_F(IgnoreMarkTest, AFolderMovedAnywhereOnTheFilesystemTakesEveryMarkAway) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    ASSERT_TRUE(becomesUnasked(plain_));
    const int asked = timesAsked(plain_);
    // Outside the watched folder: a folder move may carry marked files
    // below it to protected names, wherever it happens.
    std::filesystem::create_directory(base_ + "/folder");
    std::filesystem::rename(base_ + "/folder", base_ + "/moved");
    EXPECT_TRUE(eventually([&] {
        EXPECT_TRUE(catOpens(plain_));
        return timesAsked(plain_) > asked;
    }));
}

} // namespace
} // namespace pellmark
