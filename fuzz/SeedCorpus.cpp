// Writes the seed corpora of the fuzz programs: small valid inputs made by
// the real encoders, so each fuzzer starts inside its format instead of
// having to discover it. Usage: fuzz_seeds <corpus folder>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/coding/BinaryPlist.hpp"
#include "foundation/coding/JsonCoding.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/Rule.hpp"
#include "core/model/RulesExportDocument.hpp"
#include "core/policy/AppSettings.hpp"
#include "core/policy/SignatureValidationResult.hpp"
#include "platform/ipc/Envelope.hpp"
#include "platform/ipc/OutgoingFrame.hpp"
#include "xpc/ExtensionDaemonProtocol.hpp"
#include "xpc/ExtensionHealthProtocol.hpp"

using namespace pellmark;

namespace {

// Set by main before any seeding, and every seed path is built under it.
std::filesystem::path root;

// The folder is created when missing and the file is written in binary mode, so NUL and high bytes
// are kept, and an earlier seed of the same name is overwritten.
void seed(std::string_view fuzzer, std::string_view name, std::string_view bytes) {
    const auto folder = root / fuzzer;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Views the Bytes as chars so both overloads share one writer.
void seed(std::string_view fuzzer, std::string_view name, const Bytes& bytes) {
    seed(fuzzer, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// These two fixed ids keep the seeds the same from run to run. Both texts must parse, because the
// optional is dereferenced. The event's source names secondId, which links it to the second rule.
const UUID firstId = *UUID::fromString("0F8FAD5B-D9CB-469F-A165-70867728950E");
const UUID secondId = *UUID::fromString("9B2F3C1E-7A44-4E0B-8D21-5F6A7B8C9D0E");

// The two rules differ in identity tier and pattern kind (glob and regex), so both PathPattern
// forms reach the decoders. The fractional creation date exercises a date that is not whole.
std::vector<Rule> sampleRules() {
    const auto made = [](const UUID& id, IdentityTier tier, const std::string& value, PathPattern target) {
        return Rule::fromIdentity(id, tier, value, std::move(target), FileOperation::read, Decision::deny(),
                                  RuleSource::user, SigningCategory::any, RuleAlertMode::none,
                                  Date::fromReference(726012345.5), Date::fromReference(726012346));
    };
    return {made(firstId, IdentityTier::teamID, "ABCDE12345", PathPattern::glob("~/.ssh/**")),
            made(secondId, IdentityTier::path, "/usr/bin/ssh", PathPattern::regex("^/home/[^/]+/\\.aws/.*$"))};
}

// The timestamp has six fractional digits, and the decision is deferred, so these less common
// encodings are present from the start.
std::vector<ActivityEvent> sampleEvents() {
    return {ActivityEvent{.id = firstId,
                          .type = ESEventType::authOpen,
                          .processPath = "/usr/bin/ssh",
                          .targetPath = "/home/al/.ssh/id_ed25519",
                          .timestamp = Date::fromReference(726012345.678901),
                          .decision = Decision::deferred(ImmediateAction::deny),
                          .processInfo = ProcessInfo{.pid = 4242, .ppid = 1, .signerType = SignerType::appleSystem},
                          .source = DecisionSource::rule(secondId)}};
}

// One dictionary carries every value kind. The large value 1 << 40 = 1099511627776 needs more than
// 32 bits, and the nested empty array tests an empty container.
void binaryPlistSeeds() {
    Dictionary mixed;
    mixed.set("text", "plain");
    mixed.set("unicode", "\xc3\xa9t\xc3\xa9 \xe2\x9c\x93");
    mixed.set("integer", std::int64_t{-42});
    mixed.set("large", std::int64_t{1} << 40);
    mixed.set("real", 2.5);
    mixed.set("bool", true);
    mixed.set("date", Date::fromReference(726012345.25));
    mixed.set("bytes", Bytes{0, 1, 2, 0xff});
    mixed.set("array", Array{Value(1), Value("two"), Value(Array{})});
    seed("BinaryPlistFuzzer", "mixed", bplist::write(mixed));
    seed("BinaryPlistFuzzer", "array", bplist::write(Array{Value(nullptr), Value(false), Value(Dictionary{})}));
    // The generic reader also gets a record-shaped tree, not only hand-built values.
    seed("BinaryPlistFuzzer", "rules", bplist::encode(sampleRules()));

    seed("BinaryPlistRecordsFuzzer", "rules", bplist::encode(sampleRules()));
    seed("BinaryPlistRecordsFuzzer", "events", bplist::encode(sampleEvents()));
}

void jsonSeeds() {
    AppSettings settings;
    settings.isProtectionPaused = true;
    seed("JsonRecordsFuzzer", "settings", json::encode(settings));
    SignatureInfo info;
    info.signingId = "org.example.tool";
    info.teamId = "ABCDE12345";
    info.cdHash = Bytes(20, 0xab);
    info.signerType = SignerType::developerID;
    // Three results cover the valid, invalid and ad-hoc kinds, so each form the decoder picks
    // between has a seed.
    seed("JsonRecordsFuzzer", "signature-valid", json::encode(SignatureValidationResult::valid(info)));
    seed("JsonRecordsFuzzer", "signature-invalid",
         json::encode(SignatureValidationResult::invalid(SignatureValidationError::validationFailed)));
    seed("JsonRecordsFuzzer", "signature-adhoc", json::encode(SignatureValidationResult::adHocSigned()));
    seed("JsonRecordsFuzzer", "value",
         std::string_view(R"({"a":[1,-2.5e3,true,null,"\u00e9\ud83d\ude00"],"b":{"c":"d\/e"}})"));

    const auto document = RulesExportDocument::fromRules(sampleRules(), Date::fromReference(726012400));
    seed("RulesExportDocumentFuzzer", "document", json::encode(document));
    // A document with no rules at reference date zero covers the empty array and a zero date.
    seed("RulesExportDocumentFuzzer", "empty",
         json::encode(RulesExportDocument::fromRules({}, Date::fromReference(0))));
}

// The frames as the connection writes them, after the two bytes that pick
// the reader's staging and receive sizes.
struct SeedFrame {
    Value envelope;
    // Sent as extra parts after the envelope, which FrameReaderFuzzer compares as the parts that
    // follow the envelope.
    std::vector<Bytes> attachments;
};

Bytes framed(const std::vector<SeedFrame>& frames, std::uint8_t stagingBytes, std::uint8_t receiveBytes) {
    // FrameReaderFuzzer adds one to each prefix byte, so 63, 255 gives 64 staging bytes and 256
    // per receive.
    Bytes stream{stagingBytes, receiveBytes};
    for (const auto& frame : frames) {
        const OutgoingFrame outgoing(frame.envelope, frame.attachments);
        // The part list is sized one more than the attachments, and only the used entries that
        // gather fills are copied into the stream.
        std::vector<iovec> parts(1 + frame.attachments.size());
        std::size_t used = 0;
        outgoing.gather(0, parts, used);
        for (std::size_t i = 0; i < used; ++i) {
            const auto* first = static_cast<const std::uint8_t*>(parts[i].iov_base);
            stream.insert(stream.end(), first, first + parts[i].iov_len);
        }
    }
    return stream;
}

void ipcSeeds() {
    std::vector<IpcEndpoint> endpoints;
    // The none list stays empty for envelopes without data. The batchData and chunkData lists are
    // passed separately and later sent as those frames' attachments.
    std::vector<Bytes> none;
    const Value accept = encodeEnvelope(EnvelopeKind::accept, 0, "", {}, endpoints, none);
    const Value notify = encodeEnvelope(EnvelopeKind::oneWay, 0,
                                        std::string(ExtensionDaemonProtocol::notifyFileWriteSelector),
                                        {IpcArgument::text("/home/al/.ssh/config")}, endpoints, none);
    std::vector<Bytes> batchData;
    const Value batch = encodeEnvelope(EnvelopeKind::call, 7,
                                       std::string(ExtensionDaemonProtocol::recordActivityBatchSelector),
                                       argumentList(IpcArgument::data(bplist::encode(sampleEvents()))), endpoints,
                                       batchData);
    const Value reply = encodeEnvelope(EnvelopeKind::reply, 7,
                                       std::string(ExtensionDaemonProtocol::recordActivityBatchSelector),
                                       {IpcArgument::boolean(true)}, endpoints, none);
    std::vector<Bytes> chunkData;
    const Value chunk = encodeEnvelope(
        EnvelopeKind::oneWay, 0, std::string(ExtensionHealthProtocol::syncRulesChunkSelector),
        argumentList(IpcArgument::data(bplist::encode(sampleRules())), IpcArgument::int32(0), IpcArgument::int32(1)),
        endpoints, chunkData);
    // An endpoint argument names the frame's first descriptor.
    Dictionary registration = *encodeEnvelope(EnvelopeKind::call, 1,
                                              std::string(ExtensionDaemonProtocol::registerExtensionSelector), {},
                                              endpoints, none)
                                   .asDictionary();
    // The arguments key is replaced by one slot naming descriptor 0, and the next line says the
    // frame brings one descriptor. EnvelopeFuzzer supplies a socket there, because no real
    // endpoint is created here.
    registration.set("arguments", Array{Value(Array{Value(0)})});
    registration.set("descriptors", 1);
    const Value failure = encodeFailureReply(3, "getProtocolVersionWithReply:", "refused");

    seed("EnvelopeFuzzer", "accept", bplist::write(accept));
    seed("EnvelopeFuzzer", "notify", bplist::write(notify));
    seed("EnvelopeFuzzer", "batch", bplist::write(batch));
    seed("EnvelopeFuzzer", "reply", bplist::write(reply));
    seed("EnvelopeFuzzer", "chunk", bplist::write(chunk));
    seed("EnvelopeFuzzer", "register", bplist::write(registration));
    seed("EnvelopeFuzzer", "failure", bplist::write(failure));

    // Staging of 64 and receives of 256 let several small frames arrive in one receive.
    seed("FrameReaderFuzzer", "small-frames", framed({{accept, {}}, {notify, {}}, {reply, {}}}, 63, 255));
    // Staging of 4 and receives of 1 feed the stream byte by byte, and the second frame carries
    // one empty attachment.
    seed("FrameReaderFuzzer", "byte-by-byte", framed({{notify, {}}, {accept, {Bytes{}}}}, 3, 0));
    seed("FrameReaderFuzzer", "direct-body", framed({{batch, batchData}}, 15, 100));
    // Three attachments, one empty and one of a single byte, test part lengths of zero and one.
    seed("FrameReaderFuzzer", "attachments", framed({{chunk, {chunkData[0], Bytes{}, Bytes{1}}}}, 31, 7));
    // These are hand-written streams after the same 31, 7 prefix (staging 32, receives 8), made to
    // be refused as their names say.
    seed("FrameReaderFuzzer", "oversized", Bytes{31, 7, 0, 0, 0x10, 0x01, 1, 2, 3});
    seed("FrameReaderFuzzer", "malformed", Bytes{31, 7, 0, 0, 0, 12, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 5});
}

void textSeeds() {
    seed("CodeRequirementFuzzer", "anchor", std::string_view("anchor apple"));
    seed("CodeRequirementFuzzer", "generic", std::string_view("anchor apple generic and identifier \"a\\\"b\\\\c\""));
    seed("CodeRequirementFuzzer", "team",
         std::string_view("identifier \"dev.dromlex.tolvane.daemon\" and certificate leaf[subject.OU] = \"ABCDE12345\""));

    using namespace std::string_view_literals;
    // The sv literals keep the embedded NUL that patternAndPath splits on, which a plain char
    // pointer would cut off.
    seed("GlobPatternFuzzer", "recursive", "/home/*/.ssh/**\0/home/al/.ssh/keys/id_rsa"sv);
    seed("GlobPatternFuzzer", "extension", "**/*.pem\0/etc/ssl/private/server.PEM"sv);
    seed("GlobPatternFuzzer", "class", "/etc/[a-z]?ss*\0/etc/passwd"sv);
    seed("GlobPatternFuzzer", "filename", "**/id_ed25519\0/root/.ssh/id_ed25519"sv);
    // A path holding a wildcard gives globCovers a pattern to compare against a pattern.
    seed("GlobPatternFuzzer", "cover", "/home/**\0/home/al/*"sv);

    // The first byte is the option byte: 01 turns on case-insensitive search, 02 turns on
    // whole-text matching, and 00 clears both.
    seed("CompiledRegexFuzzer", "anchored", "\x01^/home/[^/]+/\\.aws/(credentials|config)$\0/home/al/.aws/config"sv);
    seed("CompiledRegexFuzzer", "whole", "\x02.*\\.(pem|key)\0/etc/ssl/private/a.key"sv);
    // A nested quantifier against a long run that fails at its last character drives the matcher
    // toward its time limit.
    seed("CompiledRegexFuzzer", "backtracking", "\x00(a+)+$\0aaaaaaaaaaaaaaaaaaaaaaaaaaaaab"sv);
}

} // namespace

// The program exits with 2 unless given exactly one folder, and sets root before any seed is
// written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    root = argv[1];
    binaryPlistSeeds();
    jsonSeeds();
    ipcSeeds();
    textSeeds();
    return 0;
}
