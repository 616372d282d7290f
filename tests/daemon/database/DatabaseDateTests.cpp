/*
 * Checks the text form the database uses for dates: UTC with milliseconds, read back to the same
 * value. It also checks which shorter forms parse and which texts are refused. The last test
 * checks where the database file lands under an optional development root: unset, empty and "/"
 * all mean no root.
 */
#include <gtest/gtest.h>

#include "daemon/database/DatabaseDate.hpp"
#include "daemon/database/DatabaseLocation.hpp"

using namespace pellmark;

TEST(DatabaseDateTests, FormatsUtcWithMilliseconds) {
    // Each time is formatted, then its text is parsed and formatted again, so format and parse
    // must agree. -0.001 lands one millisecond before the epoch, and .9996 rounds up, carrying
    // into the next second.
    const std::pair<double, const char*> cases[] = {
        {0, "1970-01-01 00:00:00.000"},
        {1740832496.789, "2025-03-01 12:34:56.789"},
        {951782400.5, "2000-02-29 00:00:00.500"},
        {-0.001, "1969-12-31 23:59:59.999"},
        {1740832496.9996, "2025-03-01 12:34:57.000"},
    };
    for (const auto& [unix, text] : cases) {
        EXPECT_EQ(DatabaseDate::format(Date::fromUnix(unix)), text) << unix;
        const auto parsed = DatabaseDate::parse(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(DatabaseDate::format(*parsed), text);
    }
    EXPECT_EQ(DatabaseDate::format(DatabaseDate::epoch), "1970-01-01 00:00:00.000");
}

TEST(DatabaseDateTests, ReadsTheShorterFormsAndNothingElse) {
    // Missing parts count as zero. A bare date is midnight, and "12:34" gives 1740832440, 56 s
    // less than the form with seconds.
    const std::pair<const char*, double> accepted[] = {
        {"2025-03-01", 1740787200},
        {"2025-03-01 12:34", 1740832440},
        {"2025-03-01 12:34:56", 1740832496},
        {"2025-03-01 12:34:56.250", 1740832496.25},
    };
    for (const auto& [text, unix] : accepted) {
        const auto date = DatabaseDate::parse(text);
        ASSERT_TRUE(date) << text;
        EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), unix) << text;
    }
    // Refused: a time without a date, a 'T' separator, a zone suffix, an impossible month, day or
    // hour, unpadded fields, a one-digit fraction, empty text and words.
    for (const char* text : {"12:34", "12:34:56", "12:34:56.789", "2025-03-01T12:34:56", "2025-03-01 12:34:56Z",
                             "2025-13-01", "2025-02-29", "2025-03-01 24:00", "2025-3-1", "2025-03-01 12:34:56.7",
                             "", "yesterday"}) {
        EXPECT_FALSE(DatabaseDate::parse(text)) << text;
    }
}

TEST(DatabaseLocationTests, RelocatesUnderTheDevelopmentRoot) {
    // Trailing slashes on the root collapse, so "/tmp/dev//" and "/tmp/dev" give the same path.
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "/var/lib/pellmark/pellmark.db"},
        {"", "/var/lib/pellmark/pellmark.db"},
        {"/", "/var/lib/pellmark/pellmark.db"},
        {"/tmp/dev", "/tmp/dev/var/lib/pellmark/pellmark.db"},
        {"/tmp/dev//", "/tmp/dev/var/lib/pellmark/pellmark.db"},
    };
    for (const auto& [root, expected] : cases) {
        EXPECT_EQ(DatabaseLocation::databasePath(root), expected) << (root ? root : "(unset)");
    }
}
