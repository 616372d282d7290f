/*
 * Covers the record of one file access: its event type, process and target paths, time, decision,
 * optional process details and decision source. The ESEventType tables fix raw values, names and
 * operations. ActivityEvent, CacheKey and ESEventInfo are checked in JSON, each decoding failure
 * with its kind, coding path and message. Equality and hashing must see every field.
 * withNormalizedPaths composes accents only in the two paths, keeping bytes that are not UTF-8
 * until the event is written as JSON.
 */
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "support/CodingTestSupport.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/ESEventInfo.hpp"

using namespace pellmark;
using pellmark::testing::expectRoundTrip;

namespace {

// The ids are fixed so encoded text can be compared literally. The encoder writes them in upper
// case.
const UUID eventId = *UUID::fromString("9B2F3C1E-7A44-4E0B-8D21-5F6A7B8C9D0E");
const UUID eventRuleId = *UUID::fromString("0F8FAD5B-D9CB-469F-A165-70867728950E");

// Every field is set, the optional processInfo included, so the encoded form shows every key.
ActivityEvent makeEvent() {
    return ActivityEvent{.id = eventId,
                         .type = ESEventType::authOpen,
                         .processPath = "/usr/bin/ssh",
                         .targetPath = "/home/al/.ssh/id_ed25519",
                         .timestamp = Date::fromReference(726012345.678901),
                         .decision = Decision::deferred(ImmediateAction::deny),
                         .processInfo = ProcessInfo{.pid = 4242, .ppid = 1, .signerType = SignerType::appleSystem},
                         .source = DecisionSource::rule(eventRuleId)};
}

} // namespace

TEST(ESEventTypeTests, FixedTables) {
    using E = ESEventType;
    // The rows list every case in declared order. allCases must match that order exactly, not just
    // as a set.
    const struct { E type; std::int64_t raw; const char* technical; const char* display; FileOperation operation; } table[] = {
        {E::authOpen, 0, "AUTH_OPEN", "Open", FileOperation::read},
        {E::authExec, 1, "AUTH_EXEC", "Execute", FileOperation::write},
        {E::notifyWrite, 2, "NOTIFY_WRITE", "Write", FileOperation::write},
        {E::authUnlink, 3, "AUTH_UNLINK", "Delete", FileOperation::write},
        {E::authRename, 4, "AUTH_RENAME", "Rename", FileOperation::write},
        {E::authSuspendDenied, 5, "AUTH_PROC_SUSPEND_DENIED", "Suspend Blocked", FileOperation::write},
    };
    std::vector<E> declared;
    for (const auto& row : table) {
        declared.push_back(row.type);
        EXPECT_EQ(rawValue(row.type), row.raw);
        EXPECT_EQ(enumFromRaw<E>(row.raw), row.type);
        EXPECT_EQ(technicalName(row.type), row.technical);
        EXPECT_EQ(displayName(row.type), row.display);
        EXPECT_EQ(fileOperation(row.type), row.operation) << row.technical;
        // An event type is written as its raw integer, not its technical or display name.
        EXPECT_EQ(json::encode(row.type), std::to_string(row.raw));
        EXPECT_EQ(json::decode<E>(std::to_string(row.raw)), row.type);
    }
    EXPECT_EQ(allCases<E>(), declared);
    // Raw values one past the end, and negative ones, give no case.
    EXPECT_FALSE(enumFromRaw<E>(6));
    EXPECT_FALSE(enumFromRaw<E>(-1));
}

TEST(ActivityEventTests, EncodedForm) {
    // The decision and the source are tagged objects. The source is a single key, named for its
    // case, that wraps the rule id.
    EXPECT_EQ(json::encode(makeEvent()),
              R"({"id":"9B2F3C1E-7A44-4E0B-8D21-5F6A7B8C9D0E","type":0,"processPath":"/usr/bin/ssh",)"
              R"("targetPath":"/home/al/.ssh/id_ed25519","timestamp":726012345.678901,)"
              R"("decision":{"type":"deferred","immediateAction":"deny"},)"
              R"("processInfo":{"pid":4242,"ppid":1,"signerType":"appleSystem"},)"
              R"("source":{"rule":{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"}}})");
    ActivityEvent bare = makeEvent();
    bare.processInfo = std::nullopt;
    // With processInfo unset, the key is left out entirely rather than written as null.
    EXPECT_FALSE(encodeValue(bare).asDictionary()->contains("processInfo"));
    expectRoundTrip(makeEvent());
    expectRoundTrip(bare);

    // A missing or null description reads as absent; lower-case ids are read.
    const std::string text = json::encode(makeEvent());
    using pellmark::testing::withKey;
    using pellmark::testing::withoutKey;
    EXPECT_EQ(decodeValue<ActivityEvent>(withKey(text, "processInfo", Value())), bare);
    EXPECT_EQ(decodeValue<ActivityEvent>(withoutKey(text, "processInfo")), bare);
    // A lower-case id decodes to the same UUID, and the event compares equal.
    EXPECT_EQ(decodeValue<ActivityEvent>(withKey(text, "id", "9b2f3c1e-7a44-4e0b-8d21-5f6a7b8c9d0e")), makeEvent());
}

TEST(ActivityEventTests, TimesSurviveExactly) {
    // The values mix signs and sizes, including a denormal-scale 1e-300 and a small fraction on a
    // large value. Each must come back with the same double.
    for (const double seconds : {0.1, -1.5e9, 726012345.123456789, 1e-300, 4e12 + 0.000244140625}) {
        ActivityEvent event = makeEvent();
        event.timestamp = Date::fromReference(seconds);
        expectRoundTrip(event);
    }
}

TEST(ActivityEventTests, BatchesTravelAsOneArray) {
    ActivityEvent bare = makeEvent();
    // This element differs in id, lacks processInfo and has another source. The batch therefore
    // mixes shapes, and an empty batch is checked as well.
    bare.id = UUID::random();
    bare.processInfo = std::nullopt;
    bare.source = DecisionSource::tamperGuard();
    expectRoundTrip(std::vector<ActivityEvent>{makeEvent(), bare});
    expectRoundTrip(std::vector<ActivityEvent>{});
}

TEST(ActivityEventTests, DecodingFailures) {
    const std::string text = json::encode(makeEvent());
    using pellmark::testing::valueDecodingFailure;
    using pellmark::testing::withKey;
    using pellmark::testing::withoutKey;
    // processInfo is left out of the list because it is optional. Every key listed must be
    // present.
    for (const char* key : {"id", "type", "processPath", "targetPath", "timestamp", "decision", "source"}) {
        const DecodingError error = valueDecodingFailure<ActivityEvent>(withoutKey(text, key));
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound) << key;
    }
    // A string "0" for type is a type mismatch, not a number that gets parsed. The integer 7 is
    // the wrong value, which is dataCorrupted. Errors inside decision and processInfo report the
    // nested path. A source with two keys is a type mismatch at source itself.
    const struct { const char* key; Value value; DecodingError::Kind kind; CodingPath path; const char* description; } bad[] = {
        {"type", 7, DecodingError::Kind::dataCorrupted, {"type"}, "Cannot initialize ESEventType from invalid Int value 7"},
        {"type", "0", DecodingError::Kind::typeMismatch, {"type"}, "Expected to decode Int but found String instead."},
        {"id", "event-1", DecodingError::Kind::dataCorrupted, {"id"}, "Attempted to decode UUID from invalid UUID string."},
        {"processPath", 3, DecodingError::Kind::typeMismatch, {"processPath"},
         "Expected to decode String but found Int instead."},
        {"decision", json::read(R"({"type":"later"})"), DecodingError::Kind::dataCorrupted, {"decision", "type"},
         "Unknown decision type: later"},
        {"source", json::read(R"({"rule":{},"failOpen":{}})"), DecodingError::Kind::typeMismatch, {"source"},
         "Invalid number of keys found, expected one."},
        {"processInfo", json::read(R"({"pid":1})"), DecodingError::Kind::keyNotFound, {"processInfo"},
         "No value associated with key \"ppid\"."},
    };
    for (const auto& c : bad) {
        const DecodingError error = valueDecodingFailure<ActivityEvent>(withKey(text, c.key, c.value));
        EXPECT_EQ(error.kind(), c.kind) << c.key;
        EXPECT_EQ(error.codingPath(), c.path) << c.key;
        EXPECT_EQ(error.what(), std::string(c.description)) << c.key;
    }

    // One bad element fails the whole batch.
    Array batch{encodeValue(makeEvent()), withKey(text, "type", 9), encodeValue(makeEvent())};
    const DecodingError error = valueDecodingFailure<std::vector<ActivityEvent>>(Value(batch));
    EXPECT_EQ(error.codingPath(), (CodingPath{"Index 1", "type"}));
}

TEST(ActivityEventTests, EqualityAndHashingCoverEveryField) {
    // Each change alters exactly one field: a one-microsecond time shift, a different ppid inside
    // processInfo, another source case, and so on. A changed event must compare unequal and must
    // not be found in the set, so both == and the hash have to read that field.
    const std::function<void(ActivityEvent&)> changes[] = {
        [](ActivityEvent& e) { e.id = UUID::random(); },
        [](ActivityEvent& e) { e.type = ESEventType::authRename; },
        [](ActivityEvent& e) { e.processPath = e.targetPath; },
        [](ActivityEvent& e) { e.targetPath = e.processPath; },
        [](ActivityEvent& e) { e.timestamp = e.timestamp.addingTimeInterval(1e-6); },
        [](ActivityEvent& e) { e.decision = Decision::deny(); },
        [](ActivityEvent& e) { e.processInfo = std::nullopt; },
        [](ActivityEvent& e) { e.processInfo->ppid = 2; },
        [](ActivityEvent& e) { e.source = DecisionSource::globalRule(eventRuleId); },
    };
    const std::unordered_set<ActivityEvent> set{makeEvent()};
    EXPECT_TRUE(set.contains(makeEvent()));
    for (const auto& change : changes) {
        ActivityEvent event = makeEvent();
        change(event);
        EXPECT_NE(event, makeEvent()) << json::encode(event);
        EXPECT_FALSE(set.contains(event)) << json::encode(event);
    }
}

TEST(ActivityEventTests, WithNormalizedPathsComposesOnlyThePaths) {
    ActivityEvent event = makeEvent();
    event.processPath = "/opt/Cafe\xCC\x81/tool";       // e + combining acute
    event.targetPath = "~/Docs/re\xCC\x81sume\xCC\x81 "; // kept untrimmed, tilde kept
    // Decomposed accents in both paths are composed into single code points. The trailing blank
    // and the tilde are left alone.
    const ActivityEvent normalized = event.withNormalizedPaths();
    EXPECT_EQ(normalized.processPath, "/opt/Caf\xC3\xA9/tool");
    EXPECT_EQ(normalized.targetPath, "~/Docs/r\xC3\xA9sum\xC3\xA9 ");
    ActivityEvent expected = event;
    expected.processPath = normalized.processPath;
    expected.targetPath = normalized.targetPath;
    // Only the two paths changed. Normalizing a second time changes nothing, and an event that is
    // already composed comes back equal.
    EXPECT_EQ(normalized, expected);
    EXPECT_EQ(normalized.withNormalizedPaths(), normalized);
    EXPECT_EQ(makeEvent().withNormalizedPaths(), makeEvent());
}

TEST(ActivityEventTests, NamesThatAreNotUtf8KeepTheirBytesUntilTheyAreWrittenAsJson) {
    ActivityEvent event = makeEvent();
    event.processPath = "/opt/\xFE" "Cafe\xCC\x81/tool";
    event.targetPath = "/home/al/secret\xFF";
    const ActivityEvent normalized = event.withNormalizedPaths();
    // The invalid bytes 0xFE and 0xFF survive normalization while the valid text around them is
    // still composed. Events that differ only in such a byte stay unequal.
    EXPECT_EQ(normalized.processPath, "/opt/\xFE" "Caf\xC3\xA9/tool");
    EXPECT_EQ(normalized.targetPath, "/home/al/secret\xFF");
    ActivityEvent other = event;
    other.targetPath = "/home/al/secret\xFE";
    EXPECT_NE(other.withNormalizedPaths(), normalized);
    // The property-list form the extension sends keeps them; JSON, read by
    // people and by other programs, gets U+FFFD.
    EXPECT_EQ(bplist::decode<ActivityEvent>(bplist::encode(normalized)), normalized);
    const std::string text = json::encode(normalized);
    // In JSON the invalid byte becomes U+FFFD, and no raw 0xFF is left in the text.
    EXPECT_NE(text.find("secret\xEF\xBF\xBD\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\xFF"), std::string::npos);
}

TEST(CacheKeyTests, KeysAndTheirForm) {
    // The pair is ordered and compared case for case. Swapping the paths or changing letter case
    // gives a different key.
    const CacheKey key{"/usr/bin/ssh", "/home/al/.ssh/config"};
    EXPECT_NE(key, (CacheKey{"/home/al/.ssh/config", "/usr/bin/ssh"}));
    EXPECT_NE(key, (CacheKey{"/usr/bin/SSH", "/home/al/.ssh/config"}));
    EXPECT_EQ(json::encode(key), R"({"processPath":"/usr/bin/ssh","targetPath":"/home/al/.ssh/config"})");
    expectRoundTrip(key);
    const std::unordered_set<CacheKey> set{key};
    EXPECT_TRUE(set.contains(CacheKey{"/usr/bin/ssh", "/home/al/.ssh/config"}));
    // Both paths are required, and each must be a string.
    EXPECT_EQ(pellmark::testing::decodingFailure<CacheKey>(R"({"processPath":"/a"})").kind(),
              DecodingError::Kind::keyNotFound);
    EXPECT_EQ(pellmark::testing::decodingFailure<CacheKey>(R"({"processPath":"/a","targetPath":1})").kind(),
              DecodingError::Kind::typeMismatch);
}

TEST(ESEventInfoTests, FormAndCacheKey) {
    // Type authUnlink is written as raw value 3. There is no decision or source.
    const ESEventInfo info{.id = eventId, .type = ESEventType::authUnlink, .processPath = "/bin/rm",
                           .targetPath = "~/.ssh/known_hosts", .timestamp = Date::fromReference(12.5)};
    EXPECT_EQ(json::encode(info), R"({"id":"9B2F3C1E-7A44-4E0B-8D21-5F6A7B8C9D0E","type":3,"processPath":"/bin/rm",)"
                                  R"("targetPath":"~/.ssh/known_hosts","timestamp":12.5})");
    expectRoundTrip(info);
    // The cache key copies both paths verbatim, tilde included.
    EXPECT_EQ(info.cacheKey(), (CacheKey{"/bin/rm", "~/.ssh/known_hosts"}));
    for (const char* key : {"id", "type", "processPath", "targetPath", "timestamp"}) {
        EXPECT_EQ(pellmark::testing::valueDecodingFailure<ESEventInfo>(
                      pellmark::testing::withoutKey(json::encode(info), key)).kind(),
                  DecodingError::Kind::keyNotFound) << key;
    }
}
