/*
 * Tests CodeRequirement, which compiles a small requirement language into an ordered list of
 * clauses joined by "and". Four clause kinds are accepted here: two anchor forms, an identifier
 * with a quoted string, and equality on the leaf certificate's subject.OU. Any other text raises
 * CodeRequirementError carrying a byte offset and a message that also states "offset N". Compiled
 * requirements are then evaluated against StaticCode values from FakeCodeSigning, where unsigned
 * code and code with a signature failure satisfy none of them.
 */
#include <gtest/gtest.h>

#include "platform/security/CodeRequirement.hpp"
#include "platform/security/CodeRequirementError.hpp"
#include "platform/security/FakeCodeSigning.hpp"

namespace pellmark {
namespace {

using Kind = CodeRequirement::ClauseKind;
using Clause = CodeRequirement::Clause;

TEST(CodeRequirementTests, CompilesTheClausesInUse) {
    const struct {
        const char* text;
        std::vector<Clause> clauses;
    } cases[] = {
        {"anchor apple", {{Kind::anchorApple, ""}}},
        {"anchor apple generic", {{Kind::anchorAppleGeneric, ""}}},
        {R"(identifier "org.debian.coreutils.ls")", {{Kind::identifier, "org.debian.coreutils.ls"}}},
        {R"(certificate leaf[subject.OU] = "K7PWD4NR2X")", {{Kind::leafOrganizationalUnit, "K7PWD4NR2X"}}},
        {R"(anchor apple generic and identifier "dev.dromlex.tolvane.daemon" and certificate leaf[subject.OU] = "K7PWD4NR2X")",
         {{Kind::anchorAppleGeneric, ""},
          {Kind::identifier, "dev.dromlex.tolvane.daemon"},
          {Kind::leafOrganizationalUnit, "K7PWD4NR2X"}}},
        {R"(anchor apple generic and identifier "" and certificate leaf[subject.OU] = "K7PWD4NR2X")",
         {{Kind::anchorAppleGeneric, ""}, {Kind::identifier, ""}, {Kind::leafOrganizationalUnit, "K7PWD4NR2X"}}},
        {"  anchor\tapple\n and anchor apple generic  ", {{Kind::anchorApple, ""}, {Kind::anchorAppleGeneric, ""}}},
        {R"(certificate leaf [ subject.OU ]="X")", {{Kind::leafOrganizationalUnit, "X"}}},
        {R"(identifier "a \"quoted\" \\ name")", {{Kind::identifier, R"(a "quoted" \ name)"}}},
    };
    for (const auto& c : cases) {
        // The clause vector is compared whole, so the clauses must also come out in the order they
        // are written.
        EXPECT_EQ(CodeRequirement::compile(c.text).clauses(), c.clauses) << c.text;
    }
}

// The offset is where the expected token should start. For example, "anchor" is 6 characters, so
// its error sits at 6, the end of the text. In the bad-escape case, 16 is the backslash: 10
// letters, a space, the quote at 11, then "bad " at 12 to 15. Keywords match case-sensitively, so
// "Anchor" is an unsupported clause.
TEST(CodeRequirementTests, RefusesEverythingElseSayingWhereAndWhy) {
    const struct {
        const char* text;
        std::size_t offset;
        const char* says;
    } cases[] = {
        {"", 0, "the requirement is empty"},
        {"   ", 0, "the requirement is empty"},
        {"anchor", 6, "expected \"apple\" after \"anchor\""},
        {"anchor trusted", 7, "expected \"apple\""},
        {"anchor apple generic and", 24, "expected a clause, found the end of the text"},
        {"and anchor apple", 0, "unsupported clause \"and\""},
        {"anchor apple or anchor apple generic", 13, "expected \"and\" between clauses, found \"or\""},
        {"anchor apple anchor apple", 13, "expected \"and\" between clauses"},
        {"identifier com.example.tool", 11, "expected a quoted string after \"identifier\""},
        {"identifier", 10, "expected a quoted string"},
        {R"(identifier "unterminated)", 11, "unterminated string"},
        {R"(identifier "bad \n escape")", 16, "may be escaped"},
        {R"(certificate leaf[subject.CN] = "x")", 12, "only certificate leaf[subject.OU]"},
        {"anchor apple generic and certificate leaf[field.1.2.840.113635.100.6.1.9] exists", 37,
         "only certificate leaf[subject.OU]"},
        {R"(certificate root[subject.OU] = "x")", 12, "only certificate leaf[subject.OU]"},
        {R"(certificate leaf[subject.OU] "x")", 12, "only certificate leaf[subject.OU]"},
        {R"(certificate leaf[subject.OU] = x)", 31, "expected a quoted string"},
        {"info[CFBundleVersion] = \"1\"", 0, "unsupported clause \"info\""},
        {"!anchor apple", 0, "unexpected character '!'"},
        {"(anchor apple)", 0, "unexpected character '('"},
        {"Anchor Apple", 0, "unsupported clause \"Anchor\""},
    };
    // A compile that returns counts as a failure; an exception of any other type escapes the catch
    // and fails the test.
    for (const auto& c : cases) {
        try {
            CodeRequirement::compile(c.text);
            ADD_FAILURE() << "compiled: " << c.text;
        } catch (const CodeRequirementError& error) {
            EXPECT_EQ(error.offset(), c.offset) << c.text << " -> " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << c.text << " -> " << error.what();
            // The message must also state the same offset in words.
            EXPECT_NE(std::string(error.what()).find("offset " + std::to_string(c.offset)), std::string::npos);
        }
    }
}

TEST(CodeRequirementTests, EvaluatesAgainstHowCodeIsSigned) {
    const StaticCode platform = FakeCodeSigning::platformCode("/usr/bin/ls", "coreutils");
    const StaticCode daemon =
        FakeCodeSigning::developerCode("/opt/tolvane/TolvaneDaemon", "dev.dromlex.tolvane.daemon", "K7PWD4NR2X");
    const StaticCode otherTeam =
        FakeCodeSigning::developerCode("/opt/x/daemon", "dev.dromlex.tolvane.daemon", "ZZZZZ99999");
    const StaticCode unsignedCode = FakeCodeSigning::unsignedCode("/tmp/tool");
    StaticCode invalid = FakeCodeSigning::unsignedCode("/tmp/tampered");
    // A copy of unsigned code marked with a content mismatch stands for a signature that fails to
    // verify.
    invalid.failure = SignatureFailure::contentMismatch;

    const std::string pinDaemon =
        R"(anchor apple generic and identifier "dev.dromlex.tolvane.daemon" and certificate leaf[subject.OU] = "K7PWD4NR2X")";
    // The platform fake's identifier is built from the package and file name, coreutils and ls
    // giving "org.debian.coreutils.ls". The generic anchor accepts developer code from any team,
    // the plain anchor only platform code, and only the subject.OU clause tells the two teams
    // apart.
    const struct {
        std::string requirement;
        bool platform, daemon, otherTeam;
    } cases[] = {
        {"anchor apple", true, false, false},
        {"anchor apple generic", true, true, true},
        {R"(identifier "org.debian.coreutils.ls")", true, false, false},
        {R"(identifier "dev.dromlex.tolvane.daemon")", false, true, true},
        {R"(certificate leaf[subject.OU] = "K7PWD4NR2X")", false, true, false},
        {pinDaemon, false, true, false},
        {R"(anchor apple and identifier "org.debian.coreutils.ls")", true, false, false},
        {R"(anchor apple and identifier "org.debian.coreutils.cat")", false, false, false},
        {R"(identifier "")", false, false, false},
    };
    for (const auto& c : cases) {
        // Each case is compiled once and checked against all five signing states; an empty
        // identifier compiles but matches none of them.
        const auto requirement = CodeRequirement::compile(c.requirement);
        EXPECT_EQ(requirement.isSatisfiedBy(platform), c.platform) << c.requirement;
        EXPECT_EQ(requirement.isSatisfiedBy(daemon), c.daemon) << c.requirement;
        EXPECT_EQ(requirement.isSatisfiedBy(otherTeam), c.otherTeam) << c.requirement;
        EXPECT_FALSE(requirement.isSatisfiedBy(unsignedCode)) << c.requirement;
        EXPECT_FALSE(requirement.isSatisfiedBy(invalid)) << c.requirement;
    }
}

} // namespace
} // namespace pellmark
