// The applied-pack store on a real database file.
#include <gtest/gtest.h>

#include "daemon/ActivityTestSupport.hpp"
#include "daemon/database/AppliedProtectionPackRepository.hpp"
#include "daemon/database/DatabaseError.hpp"

using namespace pellmark;
using namespace pellmark::testsupport;

namespace {

// The updated time is 0.125 s after the created time, so the two dates differ and a swap would
// show. The source defaults to manageRules.
AppliedProtectionPack pack(const std::string& packID, const std::string& target, double created,
                           AppliedProtectionPackSource source = AppliedProtectionPackSource::manageRules) {
    return AppliedProtectionPack::make(std::nullopt, packID, target, source, Date::fromUnix(created),
                                       Date::fromUnix(created + 0.125));
}

// Renders each pack as "packID@target" in fetchAll order.
std::vector<std::string> listed(const AppliedProtectionPackRepository& packs) {
    std::vector<std::string> names;
    for (const auto& p : packs.fetchAll()) names.push_back(p.packID + "@" + p.materializedTargetPath);
    return names;
}

class AppliedProtectionPackRepositoryTests : public ::testing::Test {
protected:
    FileDatabase database;
    // Built from `database`'s manager, which is declared and so constructed first.
    AppliedProtectionPackRepository packs{database.manager};

    void execute(const std::string& text, const sql::Arguments& arguments = {}) {
        auto db = database.connection();
        sql::execute(db, text, arguments);
    }
};

} // namespace

TEST_F(AppliedProtectionPackRepositoryTests, OldestFirstThenByPackIdentifier) {
    // The system pack of the schema, applied at the epoch, comes first.
    EXPECT_EQ(listed(packs), std::vector<std::string>{"apple-system@/"});
    // Inserted so that the table's own order is not the expected one.
    packs.insert(pack("ssh", "/home/alice/.ssh", 2000));
    // Three packs share the time 1000.5. Ties go by pack identifier in byte order: "Zeta" < "aws"
    // < "netrc". "ssh", at 2000, lists last although inserted first.
    packs.insert(pack("netrc", "/home/alice/.netrc", 1000.5));
    packs.insert(pack("aws", "/home/alice/.aws", 1000.5));
    packs.insert(pack("Zeta", "/home/alice/.z", 1000.5));
    EXPECT_EQ(listed(packs), (std::vector<std::string>{"apple-system@/", "Zeta@/home/alice/.z", "aws@/home/alice/.aws",
                                                        "netrc@/home/alice/.netrc", "ssh@/home/alice/.ssh"}));
}

TEST_F(AppliedProtectionPackRepositoryTests, StoredPacksReadBackWhole) {
    const auto ssh = pack("ssh", "/home/alice/.ssh", 1741600000.123, AppliedProtectionPackSource::setup);
    packs.insert(ssh);
    // A time with milliseconds and the setup source both round-trip to an equal pack.
    EXPECT_EQ(packs.fetch(ssh.id), ssh);
    EXPECT_FALSE(packs.fetch(UUID::random()));

    // Rows with an unknown source or an id that is no UUID are no packs.
    const auto badSource = pack("netrc", "/home/alice/.netrc", 1);
    const auto badID = pack("aws", "/home/alice/.aws", 1);
    packs.insert(badSource);
    packs.insert(badID);
    // The source value 'mdm' is not read, and 'nope' is not a UUID; both rows vanish from the
    // listing and from lookups.
    execute("UPDATE applied_protection_packs SET initial_source = 'mdm' WHERE id = ?", {badSource.id});
    execute("UPDATE applied_protection_packs SET id = 'nope' WHERE id = ?", {badID.id});
    EXPECT_EQ(listed(packs), (std::vector<std::string>{"apple-system@/", "ssh@/home/alice/.ssh"}));
    EXPECT_FALSE(packs.fetch(badSource.id));
    // Identifiers are read in either case.
    execute("UPDATE applied_protection_packs SET id = lower(id) WHERE id = ?", {ssh.id});
    // ssh has the newest time, so it is last in the list; its lowercased id still reads back
    // equal.
    EXPECT_EQ(packs.fetchAll().back(), ssh);
}

TEST_F(AppliedProtectionPackRepositoryTests, APackIsAppliedToATargetOnce) {
    const auto first = pack("ssh", "/home/alice/.ssh", 1);
    packs.insert(first);
    auto sameTarget = first;
    sameTarget.id = UUID::random();
    // An exact repeat and a copy with a fresh id both hit a uniqueness constraint, so uniqueness
    // covers the pack and target, not only the id.
    for (const auto& again : {first, sameTarget}) {
        try {
            packs.insert(again);
            ADD_FAILURE() << "stored twice";
        } catch (const DatabaseError& error) {
            EXPECT_NE(error.message().find("UNIQUE constraint failed"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(listed(packs), (std::vector<std::string>{"apple-system@/", "ssh@/home/alice/.ssh"}));
    // deletePack reports true when a row went and false when there was none.
    EXPECT_TRUE(packs.deletePack(first.id));
    EXPECT_FALSE(packs.deletePack(first.id));
    EXPECT_EQ(listed(packs), std::vector<std::string>{"apple-system@/"});
}
