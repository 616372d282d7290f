#include <gtest/gtest.h>

#include "core/coding/JsonCoding.hpp"
#include "core/model/ExtensionRuntimeStatus.hpp"
#include "core/model/ExtensionSyncStatus.hpp"

using namespace pellmark;

TEST(ExtensionStatusTests, RuntimeStatusCasesTextsAndSetupFlag) {
    const std::vector<std::pair<std::string_view, bool>> expected = {
        {"unknown", false}, {"ready", false}, {"fullDiskAccessNotGranted", true}, {"startupFailed", false}};
    const auto cases = allCases<ExtensionRuntimeStatus>();
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), expected[i].first);
        EXPECT_EQ(requiresSetupWizard(cases[i]), expected[i].second) << expected[i].first;
        EXPECT_EQ(enumFromRaw<ExtensionRuntimeStatus>(expected[i].first), cases[i]);
        EXPECT_EQ(json::encode(cases[i]), "\"" + std::string(expected[i].first) + "\"");
        EXPECT_EQ(json::decode<ExtensionRuntimeStatus>(json::encode(cases[i])), cases[i]);
    }
}

TEST(ExtensionStatusTests, SyncStatusCasesInOrder) {
    const auto cases = allCases<ExtensionSyncStatus>();
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(rawValue(cases[0]), "disconnected");
    EXPECT_EQ(rawValue(cases[1]), "connected");
    EXPECT_EQ(rawValue(cases[2]), "synced");
    EXPECT_EQ(json::decode<ExtensionSyncStatus>("\"synced\""), ExtensionSyncStatus::synced);
}

TEST(ExtensionStatusTests, OnlyExactRawTextsAreAccepted) {
    for (const char* text : {"Ready", "READY", "ready ", " ready", ""}) {
        EXPECT_FALSE(enumFromRaw<ExtensionRuntimeStatus>(text).has_value()) << '"' << text << '"';
    }
    EXPECT_FALSE(enumFromRaw<ExtensionSyncStatus>("Synced").has_value());
}

TEST(ExtensionStatusTests, DecodingFailures) {
    const struct {
        const char* json;
        DecodingError::Kind kind;
    } cases[] = {
        {R"("Ready")", DecodingError::Kind::dataCorrupted},
        {R"("startupfailed")", DecodingError::Kind::dataCorrupted},
        {"1", DecodingError::Kind::typeMismatch},
        {R"({"ready":{}})", DecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        try {
            json::decode<ExtensionRuntimeStatus>(c.json);
            ADD_FAILURE() << "decoded " << c.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
        }
    }
    EXPECT_THROW(json::decode<ExtensionSyncStatus>(R"("linked")"), DecodingError);
}
