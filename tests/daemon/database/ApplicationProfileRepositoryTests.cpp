// The profile store on a real database file: listing and lookups, edits and
// their refusals, find-or-create in each of its branches, and profiles made
// from a bundle's signature and information.
#include <gtest/gtest.h>

#include "foundation/coding/JsonCoding.hpp"
#include "daemon/ProfileTestSupport.hpp"
#include "daemon/database/DatabaseError.hpp"

using namespace pellmark;
using namespace pellmark::testsupport;

namespace pellmark {
// Defined in the library's namespace so GoogleTest finds it by argument-dependent lookup, and a
// failed assertion on a profile prints its JSON encoding.
void PrintTo(const ApplicationProfile& profile, std::ostream* out) { *out << json::encode(profile); }
} // namespace pellmark

namespace {


// Every field, compared one by one (profiles compare by id alone).
void expectSameFields(const ApplicationProfile& actual, const ApplicationProfile& expected) {
    // Each field gets its own EXPECT, so a mismatch names the field that differs and the remaining
    // fields are still checked.
    EXPECT_EQ(actual.id, expected.id);
    EXPECT_EQ(actual.displayName, expected.displayName);
    EXPECT_EQ(actual.iconData, expected.iconData);
    EXPECT_EQ(actual.identityTier, expected.identityTier);
    EXPECT_EQ(actual.identityValue, expected.identityValue);
    EXPECT_EQ(actual.bundlePath, expected.bundlePath);
    EXPECT_EQ(actual.observedSignatureResult, expected.observedSignatureResult);
    EXPECT_EQ(actual.createdAt, expected.createdAt);
    EXPECT_EQ(actual.updatedAt, expected.updatedAt);
    EXPECT_EQ(actual.firstSeenAt, expected.firstSeenAt);
    EXPECT_EQ(actual.lastSeenAt, expected.lastSeenAt);
    EXPECT_EQ(actual.totalEventCount, expected.totalEventCount);
    EXPECT_EQ(actual.blockedCount, expected.blockedCount);
    EXPECT_EQ(actual.allowedCount, expected.allowedCount);
}

// Gives each profile a fresh random id and distinct fixed times and counts. A read-back that
// dropped or swapped any of them then fails expectSameFields. Only the name, identity and optional
// bundle path vary between calls.
ApplicationProfile makeProfile(const std::string& name, IdentityTier tier, const std::string& value,
                               std::optional<std::string> bundlePath = std::nullopt) {
    return ApplicationProfile{.id = UUID::random(),
                              .displayName = name,
                              .iconData = Bytes{0x89, 0x50},
                              .identityTier = tier,
                              .identityValue = value,
                              .bundlePath = std::move(bundlePath),
                              .observedSignatureResult = unsignedResult,
                              .createdAt = Date::fromUnix(100),
                              .updatedAt = Date::fromUnix(200),
                              .firstSeenAt = Date::fromUnix(300),
                              .lastSeenAt = Date::fromUnix(400),
                              .totalEventCount = 7,
                              .blockedCount = 3,
                              .allowedCount = 4};
}

// Each test starts from a new ProfileWorld with its own database, already holding two seeded
// profiles.
class ApplicationProfileRepositoryTests : public ::testing::Test {
protected:
    ProfileWorld world;
    // Binds to the repository owned by `world`. This works only because `world` is declared first:
    // members are initialised in declaration order.
    ApplicationProfileRepository& profiles = *world.profiles;

    // Runs raw SQL on the world's database and bypasses the repository. Tests use it to plant rows
    // the repository itself would not write.
    void execute(const std::string& text, const sql::Arguments& arguments = {}) {
        auto db = world.database.connection();
        sql::execute(db, text, arguments);
    }
    // Counts application_profiles rows that match an optional SQL condition; an empty condition
    // counts every row.
    std::int64_t rows(const std::string& where = "") {
        auto db = world.database.connection();
        return countRows(db, "application_profiles", where);
    }
    // Display names in exactly the order fetchAll returns them, so tests can check the ordering.
    std::vector<std::string> names() {
        std::vector<std::string> list;
        for (const auto& profile : profiles.fetchAll()) list.push_back(profile.displayName);
        return list;
    }
};

} // namespace

TEST_F(ApplicationProfileRepositoryTests, ListsInByteOrderAndSkipsRowsItCannotRead) {
    // The two seeded profiles come before anything a test inserts.
    EXPECT_EQ(names(), (std::vector<std::string>{"All Applications", "Tolvane"}));
    const auto lower = makeProfile("alpha", IdentityTier::path, "/usr/bin/alpha");
    const auto upper = makeProfile("Zed", IdentityTier::path, "/usr/bin/zed");
    profiles.insert(lower);
    profiles.insert(upper);
    // In byte order every uppercase letter sorts before every lowercase one: 'A' < 'T' < 'Z' <
    // 'a'. So "Zed" lists before "alpha", even though "alpha" was inserted first.
    EXPECT_EQ(names(), (std::vector<std::string>{"All Applications", "Tolvane", "Zed", "alpha"}));

    const auto badID = makeProfile("bad id", IdentityTier::path, "/usr/bin/bad-id");
    const auto badTier = makeProfile("bad tier", IdentityTier::path, "/usr/bin/bad-tier");
    const auto badSignature = makeProfile("bad signature", IdentityTier::path, "/usr/bin/bad-signature", "/opt/b");
    for (const auto& p : {badID, badTier, badSignature}) profiles.insert(p);
    // Each row is damaged in a different column: an id that is no UUID, a tier value the
    // repository does not read, and signature data that does not decode.
    execute("UPDATE application_profiles SET id = 'nope' WHERE id = ?", {badID.id});
    execute("UPDATE application_profiles SET identity_tier = 'bundleID' WHERE id = ?", {badTier.id});
    execute("UPDATE application_profiles SET observed_signature_result_data = x'7B7D' WHERE id = ?", {badSignature.id});
    // The bad-id and bad-tier rows drop out of the listing. The bad-signature row still lists,
    // because only its result is lost.
    EXPECT_EQ(names(), (std::vector<std::string>{"All Applications", "Tolvane", "Zed", "alpha", "bad signature"}));
    // A lookup by identity also skips a row whose id cannot be read.
    EXPECT_FALSE(profiles.fetch(IdentityTier::path, "/usr/bin/bad-id"));
    EXPECT_FALSE(profiles.fetch(badTier.id));
    // Undecodable signature data leaves a profile without a result.
    ApplicationProfile withoutResult = badSignature;
    withoutResult.observedSignatureResult.reset();
    // Found through the bundle path "/opt/b" given when it was made; every other field must
    // survive.
    expectSameFields(*profiles.fetchByBundlePath("/opt/b"), withoutResult);
    expectSameFields(*profiles.fetch(lower.id), lower);
    expectSameFields(*profiles.fetch(IdentityTier::path, "/usr/bin/zed"), upper);
}

TEST_F(ApplicationProfileRepositoryTests, InsertRefusesADuplicateIdentity) {
    profiles.insert(makeProfile("one", IdentityTier::teamID, "ABCDE12345"));
    try {
        profiles.insert(makeProfile("two", IdentityTier::teamID, "ABCDE12345"));
        FAIL() << "stored twice";
    } catch (const ApplicationProfileRepositoryError& error) {
        EXPECT_EQ(error, ApplicationProfileRepositoryError::duplicateIdentity(IdentityTier::teamID, "ABCDE12345"));
        EXPECT_STREQ(error.what(), "A profile with identity teamID:ABCDE12345 already exists");
    }
    // The refused insert left no second row behind.
    EXPECT_EQ(rows("identity_value = 'ABCDE12345'"), 1);
}

TEST_F(ApplicationProfileRepositoryTests, UpdateAndDelete) {
    auto profile = makeProfile("tool", IdentityTier::path, "/usr/bin/tool");
    // Updating a profile that was never stored throws instead of inserting it; the count stays at
    // the two seeded rows.
    EXPECT_THROW(profiles.update(profile), DatabaseError);
    EXPECT_EQ(rows(), 2);
    profiles.insert(profile);
    profile.displayName = "Tool";
    profile.totalEventCount = 70;
    profile.lastSeenAt = Date::fromUnix(4000);
    profiles.update(profile);
    // Name, count and last-seen time were all written, and every other field is unchanged.
    expectSameFields(*profiles.fetch(profile.id), profile);

    // Taking another profile's identity is refused by the database.
    auto other = makeProfile("other", IdentityTier::path, "/usr/bin/other");
    profiles.insert(other);
    other.identityValue = "/usr/bin/tool";
    EXPECT_THROW(profiles.update(other), DatabaseError);

    // The global profile may be edited here, never deleted.
    auto global = *profiles.fetch(ApplicationProfile::globalProfile().id);
    global.displayName = "Everything";
    profiles.update(global);
    EXPECT_THROW(profiles.deleteProfile(global.id), ApplicationProfileRepositoryError);
    EXPECT_EQ(profiles.fetch(global.id)->displayName, "Everything");

    // A second delete of the same id is accepted without an error.
    profiles.deleteProfile(profile.id);
    profiles.deleteProfile(profile.id);
    EXPECT_FALSE(profiles.fetch(profile.id));
}

TEST_F(ApplicationProfileRepositoryTests, FindOrCreateRefreshesAnExistingIdentity) {
    auto stored = makeProfile("Stored Name", IdentityTier::teamID, "ABCDE12345");
    profiles.insert(stored);

    // No bundle path yet: it is filled in and the time refreshed.
    world.now = Date::fromUnix(1000);
    // Found by identity. The stored name wins over "Other Name". The missing bundle path is filled
    // in, and updatedAt takes world.now.
    auto found = profiles.findOrCreate(IdentityTier::teamID, "ABCDE12345", "Other Name", "/opt/One.app", std::nullopt,
                                       false);
    // The expected profile differs from the stored one only in bundle path and update time.
    stored.bundlePath = "/opt/One.app";
    stored.updatedAt = Date::fromUnix(1000);
    expectSameFields(found, stored);
    expectSameFields(*profiles.fetch(stored.id), stored);

    // Same result, or none, with a bundle path: nothing is written.
    world.now = Date::fromUnix(2000);
    // Runs once with the same result and once with none. world.now is 2000, but updatedAt must
    // stay 1000, which proves nothing was written; the stored path "/opt/One.app" is not replaced
    // either.
    for (const auto& result : {std::optional(unsignedResult), std::optional<SignatureValidationResult>()}) {
        found = profiles.findOrCreate(IdentityTier::teamID, "ABCDE12345", "x", "/opt/Two.app", result, true);
        expectSameFields(found, stored);
    }
    expectSameFields(*profiles.fetch(stored.id), stored);

    // A new result replaces the stored one; the bundle path stays.
    found = profiles.findOrCreate(IdentityTier::teamID, "ABCDE12345", "x", "/opt/Two.app", validResult, true);
    // Only the result and the update time (2000) change.
    stored.observedSignatureResult = validResult;
    stored.updatedAt = Date::fromUnix(2000);
    expectSameFields(found, stored);
    expectSameFields(*profiles.fetch(stored.id), stored);
    // Two seeded rows plus the stored one: no find-or-create call made a new profile.
    EXPECT_EQ(rows(), 3);
}

TEST_F(ApplicationProfileRepositoryTests, FindOrCreateFallsBackToTheBundlePathOnlyWhenAsked) {
    // A path-tier profile whose identity value is also its bundle path.
    auto pathProfile = makeProfile("Example", IdentityTier::path, "/opt/Example.app", "/opt/Example.app");
    auto teamProfile = makeProfile("Team App", IdentityTier::teamID, "TEAM000001", "/opt/Team.app");
    profiles.insert(pathProfile);
    profiles.insert(teamProfile);
    world.now = Date::fromUnix(5000);

    // A stronger identity upgrades the path profile in place.
    auto found = profiles.findOrCreate(IdentityTier::teamID, "ABCDE12345", "New Name", "/opt/Example.app", validResult,
                                       true);
    // No teamID profile "ABCDE12345" exists, so with the fallback on, the lookup goes by
    // "/opt/Example.app". That row's tier rises from path to teamID, keeping its id and its name
    // "Example".
    pathProfile.identityTier = IdentityTier::teamID;
    pathProfile.identityValue = "ABCDE12345";
    pathProfile.observedSignatureResult = validResult;
    pathProfile.updatedAt = world.now;
    expectSameFields(found, pathProfile);
    expectSameFields(*profiles.fetch(pathProfile.id), pathProfile);

    // A weaker one leaves the identity; the result is still taken.
    found = profiles.findOrCreate(IdentityTier::signingID, "com.team.app", "x", "/opt/Team.app", validResult, true);
    // Found by bundle path, but signingID does not replace the stored teamID identity. Only the
    // result and the update time change.
    teamProfile.observedSignatureResult = validResult;
    teamProfile.updatedAt = world.now;
    expectSameFields(found, teamProfile);

    // Without the fallback a second profile gets the same bundle path.
    found = profiles.findOrCreate(IdentityTier::signingID, "com.team.app", "App", "/opt/Team.app", std::nullopt, false);
    // With the fallback off, the bundle path is not consulted. No signingID "com.team.app" profile
    // exists, so a new one is made.
    EXPECT_NE(found.id, teamProfile.id);
    // The bundle path is therefore not unique across profiles.
    EXPECT_EQ(rows("bundle_path = '/opt/Team.app'"), 2);
}

TEST_F(ApplicationProfileRepositoryTests, FindOrCreateMakesANewProfile) {
    world.now = Date::fromUnix(777);
    const auto created = profiles.findOrCreate(IdentityTier::signingID, "com.example.tool", "tool", "/usr/bin/tool",
                                               unsignedResult, true);
    // Fields not named here keep ApplicationProfile's default member values, so the new profile
    // must carry exactly those defaults. Its created and updated times are both world.now.
    const ApplicationProfile expected{.id = created.id,
                                      .displayName = "tool",
                                      .identityTier = IdentityTier::signingID,
                                      .identityValue = "com.example.tool",
                                      .bundlePath = "/usr/bin/tool",
                                      .observedSignatureResult = unsignedResult,
                                      .createdAt = world.now,
                                      .updatedAt = world.now};
    expectSameFields(created, expected);
    expectSameFields(*profiles.fetch(created.id), expected);
}

TEST_F(ApplicationProfileRepositoryTests, FindOrCreateOfARowThatDoesNotConvertIsNotFound) {
    auto profile = makeProfile("broken", IdentityTier::teamID, "ABCDE12345");
    profiles.insert(profile);
    // The identity still matches this row, but its id no longer converts.
    execute("UPDATE application_profiles SET id = 'nope' WHERE id = ?", {profile.id});
    try {
        profiles.findOrCreate(IdentityTier::teamID, "ABCDE12345", "x", "/opt/X.app", validResult, true);
        FAIL() << "found";
    } catch (const DatabaseError& error) {
        // The failure surfaces from the manager's 'write' access, wrapping the repository's
        // not-found error.
        EXPECT_STREQ(error.what(), "Query 'write' failed: Profile not found");
    }
    // The refresh was rolled back with the rest.
    EXPECT_EQ(rows("bundle_path IS NULL AND identity_value = 'ABCDE12345'"), 1);
}

TEST_F(ApplicationProfileRepositoryTests, EnsureProfileNamesBundlesFromTheirInformation) {
    const std::string named = world.bundle("Named");
    world.developerSigned(named, "com.example.named", "ABCDE12345");
    // The bundle's information supplies the display name that ensureProfile uses.
    world.bundles->addBundle(Bundle(named, {{"CFBundleDisplayName", "Nicely Named"}}));
    const std::string bySigning = world.bundle("BySigning");
    // No team: the signing identifier is the identity and names the bundle.
    world.signing->setCode(ProfileWorld::executableOf(bySigning),
                           FakeCodeSigning::platformCode(ProfileWorld::executableOf(bySigning), "example"));
    // A lone program outside any bundle.
    const std::string tool = world.program("bin/tool");
    world.unsignedProgram(tool);

    const auto first = profiles.ensureProfile(named);
    EXPECT_EQ(first.displayName, "Nicely Named");
    // A developer signature with a team gives the teamID tier, with the team identifier as its
    // value.
    EXPECT_EQ(first.identityTier, IdentityTier::teamID);
    EXPECT_EQ(first.identityValue, "ABCDE12345");
    EXPECT_EQ(first.bundlePath, named);
    const auto second = profiles.ensureProfile(bySigning);
    EXPECT_EQ(second.identityTier, IdentityTier::signingID);
    // With no display name in its information, the bundle is named "BySigning", the name it was
    // created with.
    EXPECT_EQ(second.displayName, "BySigning");
    const auto third = profiles.ensureProfile(tool);
    // The unsigned program falls to the path tier, with its own path as value and its file name as
    // display name.
    EXPECT_EQ(third.identityTier, IdentityTier::path);
    EXPECT_EQ(third.identityValue, tool);
    EXPECT_EQ(third.displayName, "tool");
    EXPECT_EQ(third.observedSignatureResult, unsignedResult);
}

TEST_F(ApplicationProfileRepositoryTests, EnsureProfileChecksSignaturesOnlyWhenItMustAndKeepsOneProfilePerIdentity) {
    const std::string one = world.bundle("One");
    const std::string two = world.bundle("Two");
    world.developerSigned(one, "com.example.one", "ABCDE12345");
    world.developerSigned(two, "com.example.two", "ABCDE12345");

    const auto first = profiles.ensureProfile(one);
    // The signature lookups made so far, to compare against after later calls.
    const std::size_t lookups = world.signing->lookups();
    EXPECT_EQ(profiles.ensureProfile(one).id, first.id);
    EXPECT_EQ(world.signing->lookups(), lookups); // a signed profile is not checked again

    // The second bundle of the same team resolves to the first's profile,
    // which keeps its bundle path and takes the second's result.
    const auto viaTwo = profiles.ensureProfile(two);
    // Same team "ABCDE12345", so the existing profile answers instead of a new one.
    EXPECT_EQ(viaTwo.id, first.id);
    EXPECT_EQ(viaTwo.bundlePath, one);
    // The stored result is the validator's verdict for the second bundle, not the first.
    EXPECT_EQ(viaTwo.observedSignatureResult, world.validator->validate(two));
    const std::size_t before = world.signing->lookups();
    profiles.ensureProfile(two); // no profile carries its path: checked again
    EXPECT_GT(world.signing->lookups(), before);
    // Both bundles share one teamID row.
    EXPECT_EQ(rows("identity_value = 'ABCDE12345'"), 1);
}

TEST_F(ApplicationProfileRepositoryTests, AnUnsignedBundleTakesItsSignedIdentityOnceSigned) {
    const std::string app = world.bundle("Later");
    world.unsignedProgram(app);
    const auto unsignedProfile = profiles.ensureProfile(app);
    // Unsigned, so the profile is keyed by the bundle's own path.
    EXPECT_EQ(unsignedProfile.identityTier, IdentityTier::path);
    EXPECT_EQ(unsignedProfile.identityValue, app);
    const std::size_t lookups = world.signing->lookups();
    profiles.ensureProfile(app);
    EXPECT_GT(world.signing->lookups(), lookups); // path tier: checked every time

    world.developerSigned(app, "com.example.later", "LATER00001");
    const auto signedProfile = profiles.ensureProfile(app);
    // The same profile is upgraded in place from path to teamID; no second profile appears.
    EXPECT_EQ(signedProfile.id, unsignedProfile.id);
    EXPECT_EQ(signedProfile.identityTier, IdentityTier::teamID);
    EXPECT_EQ(signedProfile.identityValue, "LATER00001");

    // When another profile already holds the signed identity, that one answers.
    const std::string other = world.bundle("Other");
    world.unsignedProgram(other);
    profiles.ensureProfile(other);
    // Inserted directly, so a teamID profile "HOLDER0001" exists before `other` is signed.
    const auto holder = makeProfile("Holder", IdentityTier::teamID, "HOLDER0001");
    profiles.insert(holder);
    world.developerSigned(other, "com.example.other", "HOLDER0001");
    // Once signed with that team, `other` resolves to the holder rather than to its own earlier
    // path-tier profile.
    EXPECT_EQ(profiles.ensureProfile(other).id, holder.id);
}
