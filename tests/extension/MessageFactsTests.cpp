// What the handler reads about the acting process from a message alone:
// the coarse signer class and the description every activity event keeps.
#include <gtest/gtest.h>

#include "extension/MessageFacts.hpp"
#include "platform/es/ESMessageBuilders.hpp"

namespace pellmark {
namespace {

// Starts from makeProcess and changes only the three inputs the coarse signer class depends on.
ESProcess signedAs(bool platform, std::uint32_t flags, std::optional<std::string> team) {
    ESProcess process = makeProcess();
    process.isPlatformBinary = platform;
    process.codesigningFlags = flags;
    process.teamId = std::move(team);
    return process;
}

// The cases cover, in order, the checks coarseSignerType makes: platform binary wins even with the
// ad hoc flag and a team, the ad hoc flag counts without validity, an invalid signature is
// unsigned even with a team, and a valid signature is developerID only with a non-empty team.
TEST(MessageFactsTest, TheFirstMatchingRowGivesTheCoarseSignerClass) {
    const struct {
        const char* name;
        ESProcess process;
        SignerType expected;
    } cases[] = {
        {"platform binary", signedAs(true, 0, std::nullopt), SignerType::appleSystem},
        {"platform binary with ad hoc flag and team", signedAs(true, csValid | csAdhoc, "TEAM"),
         SignerType::appleSystem},
        {"ad hoc", signedAs(false, csValid | csAdhoc, std::nullopt), SignerType::adHoc},
        {"ad hoc flag without validity", signedAs(false, csAdhoc, "TEAM"), SignerType::adHoc},
        {"invalid signature with team", signedAs(false, 0, "TEAM"), SignerType::unsigned_},
        {"other flags but not valid", signedAs(false, 0x4, std::nullopt), SignerType::unsigned_},
        {"valid with team", signedAs(false, csValid, "TEAM"), SignerType::developerID},
        {"valid with empty team", signedAs(false, csValid, ""), SignerType::adHoc},
        {"valid without team", signedAs(false, csValid, std::nullopt), SignerType::adHoc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(coarseSignerType(c.process), c.expected);
    }
}

// The expected info is built with designated initialisers, so any field left out must match its
// default in what makeProcessInfo returns.
TEST(MessageFactsTest, ProcessInfoCarriesEachFieldFromItsOwnSource) {
    ESProcess process = makeProcess(321, "/opt/vendor/bin/tool");
    process.auditToken.pidVersion = 99;
    process.ppid = 77;
    process.signingId = "com.vendor.tool";
    process.teamId = "TEAMVENDOR";
    process.codesigningFlags = csValid;
    EXPECT_EQ(makeProcessInfo(process), (ProcessInfo{.pid = 321,
                                                     .ppid = 77,
                                                     .signingId = "com.vendor.tool",
                                                     .teamId = "TEAMVENDOR",
                                                     .signerType = SignerType::developerID}));

    // Empty tokens count as absent.
    process.signingId = "";
    // With the team empty, the class drops from developerID to adHoc, as the "valid with empty
    // team" row of the table above gives.
    process.teamId = "";
    EXPECT_EQ(makeProcessInfo(process),
              (ProcessInfo{.pid = 321, .ppid = 77, .signerType = SignerType::adHoc}));
}

TEST(MessageFactsTest, PathsAndHashes) {
    ESFile nameless = makeFile("/x");
    // A file with no path is shown as the placeholder text instead of an empty string.
    nameless.path.reset();
    EXPECT_EQ(rawPathOf(nameless), "<unknown>");
    EXPECT_EQ(rawPathOf(makeFile("/data/a")), "/data/a");

    ESProcess process = makeProcess();
    EXPECT_EQ(cdhashOf(process), std::nullopt);
    // The hash of a process as makeProcess builds it reads as absent; after one byte is set, all
    // 20 bytes are returned, that byte included.
    process.cdhash[19] = 1;
    Bytes expected(20, 0);
    expected[19] = 1;
    EXPECT_EQ(cdhashOf(process), expected);
}

} // namespace
} // namespace pellmark
