// The refined signer class: only developer-signed processes are checked,
// once per executable path until the cache is cleared, and a program that
// cannot be checked keeps the class its message gave.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "extension/RefinedSignerTypeCache.hpp"

namespace pellmark {
namespace {

class RefinedSignerTypeCacheTest : public ::testing::Test {
protected:
    int checksOf(const std::string& path) {
        std::lock_guard lock(mutex_);
        return checks_[path];
    }

    // What the signature check says of each path; absent paths cannot be
    // checked.
    std::map<std::string, SignerType> verdicts_{{"/Applications/Store.app/bin", SignerType::appStore},
                                                {"/opt/vendor/bin/tool", SignerType::developerID}};
    std::mutex mutex_;
    std::map<std::string, int> checks_; // guarded by mutex_
    RefinedSignerTypeCache cache_{[this](const std::string& path) -> std::optional<SignerType> {
        std::lock_guard lock(mutex_);
        ++checks_[path];
        if (auto verdict = verdicts_.find(path); verdict != verdicts_.end()) return verdict->second;
        return std::nullopt;
    }};
};

TEST_F(RefinedSignerTypeCacheTest, OtherCoarseClassesPassUncheckedAndUncached) {
    for (const SignerType coarse : {SignerType::appleSystem, SignerType::appStore, SignerType::adHoc,
                                    SignerType::unsigned_}) {
        SCOPED_TRACE(rawValue(coarse));
        EXPECT_EQ(cache_.refineSignerType(coarse, "/Applications/Store.app/bin"), coarse);
    }
    EXPECT_EQ(checksOf("/Applications/Store.app/bin"), 0);
    EXPECT_EQ(cache_.count(), 0u);
}

TEST_F(RefinedSignerTypeCacheTest, ChecksEachDeveloperPathOnceUntilCleared) {
    const struct {
        const char* path;
        SignerType refined;
    } cases[] = {
        {"/Applications/Store.app/bin", SignerType::appStore},
        {"/opt/vendor/bin/tool", SignerType::developerID},
        // Cannot be checked: stays developerID, and that is remembered too.
        {"/gone/binary", SignerType::developerID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(cache_.refineSignerType(SignerType::developerID, c.path), c.refined);
        EXPECT_EQ(cache_.refineSignerType(SignerType::developerID, c.path), c.refined);
        EXPECT_EQ(checksOf(c.path), 1);
    }
    EXPECT_EQ(cache_.count(), 3u);

    cache_.clear();
    EXPECT_EQ(cache_.count(), 0u);
    EXPECT_EQ(cache_.refineSignerType(SignerType::developerID, "/Applications/Store.app/bin"), SignerType::appStore);
    EXPECT_EQ(checksOf("/Applications/Store.app/bin"), 2);
}

TEST(RefinedSignerTypeCacheWithoutCheckTest, KeepsDeveloperID) {
    RefinedSignerTypeCache cache{{}};
    EXPECT_EQ(cache.refineSignerType(SignerType::developerID, "/opt/x"), SignerType::developerID);
}

} // namespace
} // namespace pellmark
