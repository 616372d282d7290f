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
    // Counts the checks of each path.
    RefinedSignerTypeCache::Classifier classifier() {
        return [this](const std::string& path) -> std::optional<SignerType> {
            std::lock_guard lock(mutex_);
            ++checks_[path];
            if (auto verdict = verdicts_.find(path); verdict != verdicts_.end()) return verdict->second;
            return std::nullopt;
        };
    }
    RefinedSignerTypeCache cache_{classifier()};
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

// Programs run from ever new paths must not grow the cache without end; a
// dropped path is simply checked again, with the same answer.
TEST_F(RefinedSignerTypeCacheTest, KeepsTheRecentlyUsedPathsWithinItsCapacity) {
    RefinedSignerTypeCache small(classifier(), 2);
    const std::string store = "/Applications/Store.app/bin";
    small.refineSignerType(SignerType::developerID, store);
    small.refineSignerType(SignerType::developerID, "/opt/vendor/bin/tool");
    small.refineSignerType(SignerType::developerID, store); // used again: it outlives the tool
    small.refineSignerType(SignerType::developerID, "/gone/binary");
    EXPECT_EQ(small.count(), 2u);
    EXPECT_EQ(small.evictionCount(), 1u);

    EXPECT_EQ(small.refineSignerType(SignerType::developerID, store), SignerType::appStore);
    EXPECT_EQ(checksOf(store), 1);
    EXPECT_EQ(small.refineSignerType(SignerType::developerID, "/opt/vendor/bin/tool"), SignerType::developerID);
    EXPECT_EQ(checksOf("/opt/vendor/bin/tool"), 2);
    EXPECT_EQ(small.evictionCount(), 2u);
    EXPECT_EQ(small.count(), 2u);
    EXPECT_EQ(cache_.evictionCount(), 0u);
}

TEST(RefinedSignerTypeCacheWithoutCheckTest, KeepsDeveloperID) {
    RefinedSignerTypeCache cache{{}};
    EXPECT_EQ(cache.refineSignerType(SignerType::developerID, "/opt/x"), SignerType::developerID);
}

} // namespace
} // namespace pellmark
