/*
 * Checks the readers that turn one column of a stepped SQLite row into a typed value. The required
 * readers throw a RowDecodingError, and its kind tells a missing column apart from a value of the
 * wrong type. The optional readers map a missing column and a NULL to nullopt. Each test builds
 * its rows with rowWith on an in-memory database and catches failures through failureOf.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "daemon/database/DatabaseDate.hpp"
#include "daemon/database/RowDecoding.hpp"
#include "daemon/database/Sql.hpp"

using namespace pellmark;

namespace {

// A one-row result with a column `v` holding the given value and a column
// `other` holding 1.
SQLite::Statement rowWith(SQLite::Database& db, const SqlArgument& value) {
    // The value is bound as the single parameter, so its SQLite storage class is whatever the
    // argument carries. The statement is stepped once so the readers see a current row.
    SQLite::Statement row = sql::prepare(db, "SELECT ? AS v, 1 AS other", {value});
    EXPECT_TRUE(row.executeStep());
    return row;
}

template <class Read>
RowDecodingError::Kind failureOf(Read read) {
    try {
        read();
    } catch (const RowDecodingError& error) {
        return error.kind();
    }
    // Reached only when read returned normally. The test failure is recorded here, and the
    // returned kind only satisfies the return type.
    ADD_FAILURE() << "read without error";
    return RowDecodingError::Kind::columnNotFound;
}

} // namespace

TEST(RowDecodingTests, RequiredReadersRefuseMissingNullAndWrongKinds) {
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    using Kind = RowDecodingError::Kind;
    auto nullRow = rowWith(db, nullptr);
    auto textRow = rowWith(db, "abc");
    auto blobRow = rowWith(db, Bytes{1, 2});

    EXPECT_EQ(failureOf([&] { RowDecoding::int64(nullRow, "missing"); }), Kind::columnNotFound);
    EXPECT_EQ(failureOf([&] { RowDecoding::string(nullRow, "missing"); }), Kind::columnNotFound);
    EXPECT_EQ(failureOf([&] { RowDecoding::date(nullRow, "missing"); }), Kind::columnNotFound);
    EXPECT_EQ(failureOf([&] { RowDecoding::boolean(nullRow, "missing"); }), Kind::columnNotFound);
    // For the required readers, a NULL in an existing column is a conversion failure, not a
    // missing column.
    EXPECT_EQ(failureOf([&] { RowDecoding::int64(nullRow, "v"); }), Kind::conversionFailed);
    EXPECT_EQ(failureOf([&] { RowDecoding::string(nullRow, "v"); }), Kind::conversionFailed);
    EXPECT_EQ(failureOf([&] { RowDecoding::date(nullRow, "v"); }), Kind::conversionFailed);
    EXPECT_EQ(failureOf([&] { RowDecoding::int64(textRow, "v"); }), Kind::conversionFailed);
    EXPECT_EQ(failureOf([&] { RowDecoding::date(textRow, "v"); }), Kind::conversionFailed);
    EXPECT_EQ(failureOf([&] { RowDecoding::date(blobRow, "v"); }), Kind::conversionFailed);

    // The message must quote the offending text and the error must name its column, so a bad row
    // can be traced.
    try {
        RowDecoding::int64(textRow, "v");
    } catch (const RowDecodingError& error) {
        EXPECT_EQ(error.column(), "v");
        EXPECT_NE(std::string(error.what()).find("'abc'"), std::string::npos) << error.what();
    }
}

TEST(RowDecodingTests, OptionalReadersTreatMissingAndNullAsAbsent) {
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    auto nullRow = rowWith(db, nullptr);
    EXPECT_EQ(RowDecoding::optionalInt32(nullRow, "v"), std::nullopt);
    EXPECT_EQ(RowDecoding::optionalInt32(nullRow, "missing"), std::nullopt);
    EXPECT_EQ(RowDecoding::optionalString(nullRow, "v"), std::nullopt);
    EXPECT_EQ(RowDecoding::optionalDate(nullRow, "missing"), std::nullopt);
    EXPECT_EQ(RowDecoding::optionalBlob(nullRow, "v"), std::nullopt);

    // 1 << 31 is 2147483648, one past the int32 maximum, so it throws. -2147483648 is the int32
    // minimum and reads back unchanged.
    auto big = rowWith(db, std::int64_t{1} << 31);
    EXPECT_EQ(failureOf([&] { RowDecoding::optionalInt32(big, "v"); }), RowDecodingError::Kind::conversionFailed);
    auto small = rowWith(db, -2147483648LL);
    EXPECT_EQ(RowDecoding::optionalInt32(small, "v"), -2147483648LL);
}

TEST(RowDecodingTests, DatesFromNumbersAndTexts) {
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    const std::pair<SqlArgument, double> cases[] = {
        {0, 0},
        {1.5, 1.5},
        {"2025-03-01", 1740787200},
        {"2025-03-01 12:34:56.789", 1740832496.789},
    };
    // Numbers are taken as seconds since 1970 with fractions kept. Texts holding a date alone, or
    // a date, time and milliseconds, are parsed. Each is checked to within a microsecond.
    for (const auto& [stored, unix] : cases) {
        auto row = rowWith(db, stored);
        EXPECT_NEAR(RowDecoding::date(row, "v").timeIntervalSince1970(), unix, 1e-6);
    }
    // Any nonzero integer reads as true, here 2, and zero reads as false.
    auto flag = rowWith(db, 2);
    EXPECT_TRUE(RowDecoding::boolean(flag, "v"));
    auto zero = rowWith(db, 0);
    EXPECT_FALSE(RowDecoding::boolean(zero, "v"));
}
