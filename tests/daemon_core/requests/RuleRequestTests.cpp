// The rule requests on a real database file: created and merged adds, the
// order write, reply, push, relabel; batches; refusals of bad input that
// store nothing; listing, updating, deleting and migrating.
#include "daemon_core/requests/RequestHandlerFixture.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/policy/ApplicationProfile.hpp"
#include "daemon/database/ActivityRepository.hpp"

namespace pellmark::request_tests {
namespace {

// The seeded rules are always in the table, so tests count rows by source when they need only what
// they added.
class RuleRequestTests : public RequestHandlerTest {
protected:
    std::int64_t userRules() { return count("path_rules", "source = 'user'"); }
    // The seeded rules, whatever their number.
    std::int64_t allRules() { return count("path_rules"); }
};

// The reply is recorded before the push, because the push callback appends "push" only when the
// handler reports a rule change.
TEST_F(RuleRequestTests, ANewRuleIsCreatedWrittenAnsweredAndThenPushed) {
    const Rule added = rule(PathPattern::glob("/home/alice/.ssh/*"));
    const DataAnswer answer = addRule(added);
    ASSERT_TRUE(answer.replied);
    ASSERT_FALSE(answer.error) << answer.error->what();
    const auto result = answer.decoded<AddRuleResult>();
    EXPECT_EQ(result.kind(), AddRuleResult::Kind::created);
    EXPECT_EQ(result.rule().id, added.id);
    EXPECT_EQ(result.rule().matchTeamId, added.matchTeamId);
    EXPECT_EQ(userRules(), 1);
    // `order.clear()` is not called here, so the sequence covers the whole add.
    EXPECT_EQ(order, (std::vector<std::string>{"reply", "push"}));
}

TEST_F(RuleRequestTests, TheSameRuleAgainMergesIntoTheStoredOneWithoutWritingOrPushing) {
    const Rule first = rule(PathPattern::glob("/home/alice/.ssh/*"));
    addRule(first);
    // Clears the first add's entries so that only the second add is checked.
    order.clear();
    // The copy differs only in its id, and the result keeps the first rule's id. Matching
    // therefore ignores the id, and the stored rule is answered instead of a new one.
    Rule again = first;
    again.id = UUID::random();
    const auto result = addRule(again).decoded<AddRuleResult>();
    EXPECT_EQ(result.kind(), AddRuleResult::Kind::merged);
    EXPECT_EQ(result.rule().id, first.id);
    EXPECT_EQ(userRules(), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"reply"}));
}

// The read and write rules on the same pattern are stored as two rows. An `any` rule on that
// pattern then merges into the read rule, keeping its id and widening its operation to `any`. The
// write rule is deleted, so one row is left.
TEST_F(RuleRequestTests, AnAnyRuleWidensTheOlderReadRuleAndDeletesTheWriteRule) {
    const Rule read = rule(PathPattern::glob("/home/alice/.aws/*"), FileOperation::read);
    addRule(read);
    // Moves the clock before the write rule is built, so `rule()` stamps it with this new instant
    // rather than the read rule's.
    world.now = Date::fromUnix(1741600100);
    const Rule write = rule(PathPattern::glob("/home/alice/.aws/*"), FileOperation::write);
    addRule(write);
    EXPECT_EQ(userRules(), 2);
    const auto result = addRule(rule(PathPattern::glob("/home/alice/.aws/*"), FileOperation::any))
                            .decoded<AddRuleResult>();
    EXPECT_EQ(result.kind(), AddRuleResult::Kind::merged);
    EXPECT_EQ(result.rule().id, read.id);
    EXPECT_EQ(result.rule().operation, FileOperation::any);
    EXPECT_EQ(userRules(), 1);
}

TEST_F(RuleRequestTests, DeferredEventsAreRelabelledOnlyAfterThePushHasEnded) {
    // One event deferred by default for a team-signed process.
    testsupport::EventSpec spec;
    spec.targetPath = "/home/alice/.ssh/id_rsa";
    spec.decision = Decision::deferred(ImmediateAction::allow);
    // Signed by the same team that `rule()` puts in `matchTeamId`, so the added rule covers this
    // event.
    spec.processInfo = testsupport::signedBy(std::nullopt, "ABCDE12345");
    repos.activity->insert(testsupport::makeEvent(spec));
    // Queries every event with no filters and counts those whose decision is still a deferred
    // outcome.
    const auto deferredCount = [&] {
        const auto events = repos.activity->query(std::nullopt, std::nullopt, std::nullopt);
        return std::count_if(events.begin(), events.end(),
                             [](const ActivityEvent& event) { return event.decision.isDeferredOutcome(); });
    };
    ASSERT_EQ(deferredCount(), 1);

    // Keeps the push's completion task from being posted, so the relabelling it triggers waits
    // until the test releases it.
    holdPushes = true;
    DataAnswer answer;
    handler->addRule(json(rule(PathPattern::glob("/home/alice/.ssh/*"))), dataInto(answer));
    run();
    ASSERT_TRUE(answer.replied);
    EXPECT_EQ(order, (std::vector<std::string>{"reply", "push"}));
    // The extension does not have the rule yet: nothing relabelled.
    EXPECT_EQ(deferredCount(), 1);
    // Posts and runs the held completion, and only then are deferred events relabelled.
    releasePushes();
    EXPECT_EQ(deferredCount(), 0);
}

// Builds the request bytes from a fresh base rule, so the same bad input can be sent to both add
// and update.
struct RefusedRule {
    std::string name;
    std::function<Bytes(const Rule&)> argument;
    std::string reason;
};

TEST_F(RuleRequestTests, BadRulesAreRefusedWithAClearErrorAndStoreNothing) {
    // Turns a change to a rule into an argument builder: it copies the base, applies the change,
    // and encodes the result.
    const auto with = [](auto change) {
        return [change](const Rule& base) {
            Rule changed = base;
            change(changed);
            return encodeReply(changed);
        };
    };
    // An empty reason always matches, because `find("")` returns 0. The cases that cannot be
    // parsed are therefore checked by error kind only.
    const std::vector<RefusedRule> cases{
        {"not JSON", [](const Rule&) { return bytes("{not json"); }, ""},
        {"JSON of another shape", [](const Rule&) { return bytes("[1,2]"); }, ""},
        {"unknown operation",
         [](const Rule& base) {
             std::string text = json::encode(base);
             // The rules from `rule()` default to `read`, so the encoded text holds the quoted
             // word. Its 6 characters, quotes included, are replaced with an operation name that
             // does not exist.
             const auto at = text.find("\"read\"");
             text.replace(at, 6, "\"sideways\"");
             return bytes(text);
         },
         ""},
        {"oversized", [](const Rule&) { return Bytes(AppDaemonHandler::maximumRecordBytes + 1, ' '); },
         "larger than"},
        {"no criteria", with([](Rule& r) {
             // Without a team id and with a pattern that matches any path, nothing is left to
             // match on.
             r.matchTeamId.reset();
             r.targetPattern = PathPattern::any();
         }),
         "no match criteria"},
        {"invalid glob", with([](Rule& r) { r.targetPattern = PathPattern::glob("/home/[abc"); }), "glob"},
        {"invalid regex", with([](Rule& r) { r.targetPattern = PathPattern::regex("(unclosed"); }), "regular"},
        {"runaway regex", with([](Rule& r) { r.targetPattern = PathPattern::regex("(a+)+$"); }), "backtrack"},
        {"empty process glob", with([](Rule& r) {
             r.matchTeamId.reset();
             r.processPattern = PathPattern::glob("");
         }),
         "Process pattern is empty"},
        {"bad signing pattern", with([](Rule& r) {
             r.matchTeamId.reset();
             r.signingIdMatch = SigningIdMatch::pattern("a*b*c");
         }),
         "Signing identifier pattern"},
        {"empty signing identifier", with([](Rule& r) { r.signingIdMatch = SigningIdMatch::exact(""); }),
         "Signing identifier is empty"},
        {"only a code-directory hash", with([](Rule& r) {
             r.matchTeamId.reset();
             r.matchCdhash = Bytes(20, 0xAB);
         }),
         "cannot keep"},
        {"only an empty team identifier", with([](Rule& r) { r.matchTeamId = ""; }), "cannot keep"},
        {"empty certificate hash", with([](Rule& r) {
             r.matchTeamId.reset();
             r.matchCertificateHash = Bytes{};
         }),
         "Certificate hash is empty"},
    };
    // Counts include the seeded rules and the existing profiles. After every refusal both must be
    // unchanged and no push recorded.
    const std::int64_t before = allRules();
    const std::int64_t profilesBefore = count("application_profiles");
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        const Rule base = rule(PathPattern::glob("/home/alice/.ssh/*"));
        DataAnswer single;
        handler->addRule(refused.argument(base), dataInto(single));
        run();
        ASSERT_TRUE(single.replied);
        EXPECT_FALSE(single.data);
        ASSERT_TRUE(single.error);
        // Only the oversized argument is refused as an invalid argument; every other refusal is a
        // rule-creation failure.
        EXPECT_EQ(single.error->kind(), refused.name == "oversized" ? DaemonError::Case::invalidArgument
                                                                     : DaemonError::Case::ruleCreationFailed);
        EXPECT_NE(std::string(single.error->what()).find(refused.reason), std::string::npos) << single.error->what();

        // The same bad bytes must also fail as an update. Only false with an error is required,
        // not a particular kind.
        BoolAnswer update;
        handler->updateRule(refused.argument(base), boolInto(update));
        run();
        EXPECT_FALSE(update.value);
        EXPECT_TRUE(update.error);
    }
    EXPECT_EQ(allRules(), before);
    EXPECT_EQ(count("application_profiles"), profilesBefore);
    EXPECT_EQ(std::count(order.begin(), order.end(), "push"), 0);
}

// In a batch, the `any` rule is planned against the `read` rule that comes before it. The second
// result is a merge into the first, both answer the same widened rule, one row is stored, and a
// single reply is followed by a single push.
TEST_F(RuleRequestTests, ABatchPlansEachRuleAgainstTheOnesBeforeIt) {
    const Rule read = rule(PathPattern::glob("/home/alice/.kube/*"), FileOperation::read);
    Rule any = rule(PathPattern::glob("/home/alice/.kube/*"), FileOperation::any);
    DataAnswer answer;
    handler->addRules(json(std::vector<Rule>{read, any}), dataInto(answer));
    run();
    ASSERT_FALSE(answer.error);
    const auto results = answer.decoded<std::vector<AddRuleResult>>();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].kind(), AddRuleResult::Kind::created);
    EXPECT_EQ(results[1].kind(), AddRuleResult::Kind::merged);
    EXPECT_EQ(results[0].rule(), results[1].rule());
    EXPECT_EQ(results[0].rule().operation, FileOperation::any);
    EXPECT_EQ(userRules(), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"reply", "push"}));
}

// The first two rules are valid, and one has a team with no profile yet. Because the third has no
// criteria, the whole batch is refused: no rule is stored and no profile is created.
TEST_F(RuleRequestTests, ABatchWithOneBadRuleStoresNothingAndCreatesNoProfile) {
    const std::int64_t profilesBefore = count("application_profiles");
    Rule bad = rule(PathPattern::glob("/x"));
    bad.matchTeamId.reset();
    bad.targetPattern = PathPattern::any();
    Rule other = rule(PathPattern::glob("/home/alice/a"));
    other.matchTeamId = "ZZZZZ99999";
    DataAnswer answer;
    handler->addRules(json(std::vector<Rule>{other, rule(PathPattern::glob("/home/alice/b")), bad}),
                      dataInto(answer));
    run();
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->kind(), DaemonError::Case::ruleCreationFailed);
    EXPECT_EQ(*answer.error->reason(), "Invalid rule in batch");
    EXPECT_EQ(userRules(), 0);
    EXPECT_EQ(count("application_profiles"), profilesBefore);
}

struct InferredName {
    std::string bundle;
    std::string team;
    std::string displayName;
};

// A rule's process path is the client's: the profile inferred for it reads
// the bundle's list only when the path could be read harmlessly, and a list
// that would block is read as none.
TEST_F(RuleRequestTests, AnInferredProfileReadsOnlyBundlesTheClientMayName) {
    // From here the handler reads bundle files from disk, so each case below depends on what is
    // really on the file system.
    readRealBundles();
    const std::string listed = world.bundle("Listed");
    // This plist's `CFBundleName` is what the profile's display name is expected to become.
    std::ofstream(listed + "/Contents/Info.plist")
        << R"(<plist version="1.0"><dict><key>CFBundleName</key><string>Listed Tool</string></dict></plist>)";
    const std::string linked = world.programs.file("Linked.app");
    // Named through a symbolic link, the same bundle gets the name "Linked" from its own path, so
    // the linked-to plist is not read.
    std::filesystem::create_symlink(listed, linked);
    const std::string piped = world.bundle("Piped");
    const std::string fifo = piped + "/Contents/Info.plist";
    // A FIFO stands in place of the plist. A plain read of it would wait for a writer, so it must
    // be treated as no list, and the name then comes from the path.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const std::vector<InferredName> cases{
        {listed, "AAAAA11111", "Listed Tool"}, {linked, "BBBBB22222", "Linked"}, {piped, "CCCCC33333", "Piped"}};
    for (const auto& inferred : cases) {
        SCOPED_TRACE(inferred.bundle);
        Rule added = rule(PathPattern::glob("/home/alice/.ssh/*"));
        // A distinct team per case gives each bundle its own inferred profile.
        added.matchTeamId = inferred.team;
        added.processPattern = PathPattern::glob(inferred.bundle);
        DataAnswer answer;
        handler->addRule(json(added), dataInto(answer));
        // Fails the case when the helper had to release a reader stuck on the FIFO, rather than
        // hanging.
        ASSERT_TRUE(runWithoutBlockingOn(fifo));
        ASSERT_TRUE(answer.data) << (answer.error ? answer.error->what() : "no answer");
        const auto profile = repos.profiles->fetch(IdentityTier::teamID, inferred.team);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->displayName, inferred.displayName);
    }
}

// An empty batch is not an error: the answer is the text "[]" and there is no push, since nothing
// changed.
TEST_F(RuleRequestTests, AnEmptyBatchAnswersAnEmptyArrayAndPushesNothing) {
    DataAnswer answer;
    handler->addRules(bytes("[]"), dataInto(answer));
    run();
    EXPECT_EQ(answer.text(), "[]");
    EXPECT_EQ(order, (std::vector<std::string>{"reply"}));
}

TEST_F(RuleRequestTests, ListingAnswersEveryStoredRule) {
    addRule(rule(PathPattern::glob("/home/alice/.ssh/*")));
    DataAnswer answer;
    handler->getRules(dataInto(answer));
    run();
    const auto rules = answer.decoded<std::vector<Rule>>();
    // Compared with every row, seeded ones included, so the listing is not limited to user rules.
    EXPECT_EQ(static_cast<std::int64_t>(rules.size()), allRules());
}

TEST_F(RuleRequestTests, UpdatingChangesTheStoredRuleAndPushesAfterAnswering) {
    Rule stored = rule(PathPattern::glob("/home/alice/.ssh/*"));
    addRule(stored);
    order.clear();
    // Only the action changes; the id is kept, so the update targets the stored rule.
    stored.action = Decision::deny();
    BoolAnswer answer;
    handler->updateRule(json(stored), boolInto(answer));
    run();
    EXPECT_TRUE(answer.value);
    EXPECT_FALSE(answer.error);
    EXPECT_EQ(repos.pathRules->fetch(stored.id)->action, Decision::deny());
    EXPECT_EQ(order, (std::vector<std::string>{"reply", "push"}));
}

// A rule that was never stored is answered with `ruleNotFound`, and no push follows.
TEST_F(RuleRequestTests, UpdatingAnUnknownRuleIsRuleNotFoundAndPushesNothing) {
    const Rule unknown = rule(PathPattern::glob("/home/alice/.ssh/*"));
    BoolAnswer answer;
    handler->updateRule(json(unknown), boolInto(answer));
    run();
    EXPECT_FALSE(answer.value);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->kind(), DaemonError::Case::ruleNotFound);
    EXPECT_EQ(order, (std::vector<std::string>{"reply"}));
}

TEST_F(RuleRequestTests, DeletingAnswersTrueOnlyWhenARuleWasDeleted) {
    const Rule stored = rule(PathPattern::glob("/home/alice/.ssh/*"));
    addRule(stored);
    order.clear();

    BoolAnswer deleted;
    handler->deleteRule(stored.id.uuidString(), boolInto(deleted));
    run();
    EXPECT_TRUE(deleted.value);
    EXPECT_FALSE(deleted.error);
    EXPECT_EQ(userRules(), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"reply", "push"}));

    order.clear();
    // Deleting the same id again finds nothing: false with `ruleNotFound`.
    BoolAnswer again;
    handler->deleteRule(stored.id.uuidString(), boolInto(again));
    run();
    EXPECT_FALSE(again.value);
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->kind(), DaemonError::Case::ruleNotFound);

    BoolAnswer malformed;
    // An id that is not a UUID is refused as an invalid argument.
    handler->deleteRule("not-a-uuid", boolInto(malformed));
    run();
    EXPECT_FALSE(malformed.value);
    ASSERT_TRUE(malformed.error);
    EXPECT_EQ(malformed.error->kind(), DaemonError::Case::invalidArgument);
    // Neither failed delete pushes, so only their two replies follow the clear.
    EXPECT_EQ(order, (std::vector<std::string>{"reply", "reply"}));
}

TEST_F(RuleRequestTests, AFailedDeleteIsReportedAsAFailure) {
    const Rule stored = rule(PathPattern::glob("/home/alice/.ssh/*"));
    addRule(stored);
    order.clear();
    {
        auto db = world.database.connection();
        sql::execute(db, "CREATE TRIGGER refuse_delete BEFORE DELETE ON path_rules "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    BoolAnswer answer;
    handler->deleteRule(stored.id.uuidString(), boolInto(answer));
    run();
    EXPECT_FALSE(answer.value);
    ASSERT_TRUE(answer.error);
    // The aborted delete is reported as a deletion failure, the row stays, and nothing is pushed.
    EXPECT_EQ(answer.error->kind(), DaemonError::Case::ruleDeletionFailed);
    EXPECT_EQ(userRules(), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"reply"}));
}

struct MigrationCase {
    std::string name;
    std::string profileID;
    std::string tier;
    std::string value;
    std::string reason;
};

TEST_F(RuleRequestTests, MigrationRefusesWhatWouldBreakOrWidenRules) {
    const std::string someProfile = UUID::random().uuidString();
    // A profile with a rule, which a refused migration must leave as it is.
    Rule owned = rule(PathPattern::glob("/home/alice/.ssh/*"));
    owned.processPattern = PathPattern::glob("/opt/Owner.app");
    addRule(owned);
    const auto owner = repos.profiles->fetch(IdentityTier::teamID, *owned.matchTeamId);
    ASSERT_TRUE(owner);
    order.clear();
    // Each case is refused as an invalid argument with its exact reason. The tier check is
    // case-sensitive, so "TeamID" fails. A value of "*" or an empty value names no single
    // application. The two glob cases use the owner's id, so their pattern is rejected for a
    // profile that exists.
    const std::vector<MigrationCase> cases{
        {"malformed id", "nope", "teamID", "X", "Invalid profile ID format"},
        {"tier in another case", someProfile, "TeamID", "X", "Invalid identity tier: TeamID"},
        {"global profile", ApplicationProfile::globalProfile().id.uuidString(), "teamID", "X",
         "Cannot migrate global profile rules"},
        {"every process", someProfile, "path", "*", "Identity value must name one application"},
        {"empty value", someProfile, "signingID", "", "Identity value must name one application"},
        {"unclosed bracket", owner->id.uuidString(), "path", "/opt/[tool", "Process pattern is not a valid glob"},
        {"backwards range", owner->id.uuidString(), "path", "/opt/[z-a]tool.app",
         "Process pattern is not a valid glob"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        bool replied = false;
        handler->migrateRulesIdentity(refused.profileID, refused.tier, refused.value,
                                      [&](bool value, std::int64_t count, std::optional<DaemonError> error) {
                                          replied = true;
                                          EXPECT_FALSE(value);
                                          EXPECT_EQ(count, 0);
                                          // An ASSERT inside the callback returns only from the
                                          // callback; the reply flag has already been set.
                                          ASSERT_TRUE(error);
                                          EXPECT_EQ(error->kind(), DaemonError::Case::invalidArgument);
                                          EXPECT_EQ(*error->reason(), refused.reason);
                                      });
        run();
        EXPECT_TRUE(replied);
    }
    // After all the refusals, the owner's rule still has its team tier and value.
    const auto kept = repos.pathRules->fetchRules(owner->id);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].identityTier, IdentityTier::teamID);
    EXPECT_EQ(kept[0].identityValue, *owned.matchTeamId);
    bool migrated = false;
    // A valid migration of a profile with no rules succeeds, moves zero rules, and reports no
    // error.
    handler->migrateRulesIdentity(someProfile, "teamID", "NEWTEAM", [&](bool value, std::int64_t count, auto error) {
        migrated = value && count == 0 && !error;
    });
    run();
    EXPECT_TRUE(migrated);
    // No migration here, refused or not, is followed by a push.
    EXPECT_EQ(std::count(order.begin(), order.end(), "push"), 0);
}

} // namespace
} // namespace pellmark::request_tests
