/*
 * Helpers behind the link fixtures. Answers and RecordingRuleSyncDelegate record values from other
 * threads under a Waitable, which the test waits on. One RealCodeSigning, built on first use with
 * the build's trust anchors and warmed on both test programs, backs every peer requirement.
 * DaemonProcess starts a child program and succeeds only once it prints a line starting with
 * "ready ".
 */
#include "xpc_link/LinkTestSupport.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "platform/security/RealCodeSigning.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark::testing {

std::uint64_t startTimeOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << file.rdbuf();
    // Fields are counted after the command name, which may itself hold
    // blanks and parentheses.
    std::istringstream fields(text.str().substr(text.str().rfind(')') + 2));
    std::string field;
    // Reads fields 3 through 22, leaving field 22 in `field`. If nothing was read, std::stoull
    // throws.
    for (int number = 3; number <= 22; ++number) fields >> field;
    return std::stoull(field);
}

std::function<void(bool)> Answers::completion() const {
    // The record is captured by value, so a completion called after the Answers object is gone
    // still writes into live storage.
    return [record = record_](bool value) { record->waitable.change([&] { record->values.push_back(value); }); };
}

std::optional<bool> Answers::answer(std::size_t n) const {
    auto& record = *record_;
    // Returns nullopt when fewer than n answers arrive within waitLimit.
    if (!record.waitable.waitUntil([&] { return record.values.size() >= n; })) return std::nullopt;
    // The cast takes the value out of vector<bool>'s proxy reference while the lock is held.
    return record.waitable.read([&] { return static_cast<bool>(record.values[n - 1]); });
}

void RecordingRuleSyncDelegate::didReceiveRulesChunk(Bytes chunk, std::int32_t index, std::int32_t total) {
    waitable.change([&] {
        // The index is printed 1-based, so index 0 of 3 gives "chunk 1/3"; the stored Chunk keeps
        // the raw index.
        calls.push_back("chunk " + std::to_string(index + 1) + "/" + std::to_string(total));
        chunks.push_back(Chunk{std::move(chunk), index, total});
    });
}

void RecordingRuleSyncDelegate::didCompleteSyncRules() {
    waitable.change([&] { calls.push_back("complete"); });
}

void RecordingRuleSyncDelegate::didRequestClearRulesAndDecisions() {
    waitable.change([&] { calls.push_back("clear"); });
}

void RecordingRuleSyncDelegate::didReceiveDefaultHandling(DefaultHandling defaultHandling,
                                                          DefaultHandling signedDefaultHandling,
                                                          DefaultHandling untrustedDefaultHandling) {
    waitable.change([&] {
        // The three raw values are joined by single spaces, after the word "handling".
        calls.push_back("handling " + std::string(rawValue(defaultHandling)) + " " +
                        std::string(rawValue(signedDefaultHandling)) + " " +
                        std::string(rawValue(untrustedDefaultHandling)));
    });
}

void RecordingRuleSyncDelegate::didReceiveProtectionPaused(bool paused) {
    waitable.change([&] { calls.push_back(paused ? "paused true" : "paused false"); });
}

std::shared_ptr<CodeSigning> buildCodeSigning() {
    // A function-local static is initialised once, thread-safely, on the first call; every later
    // caller shares the same instance.
    static const auto signing = [] {
        RealCodeSigning::Options options;
        options.trustAnchors.directory = TOLVANE_BUILD_TRUST_ANCHORS;
        // The build's anchors belong to whoever built; production wants root.
        options.trustAnchors.allowedOwner = ::geteuid();
        // The peers are developer-signed: no package database to index.
        options.dpkgAdminDirectory = TOLVANE_BINARY_DIR "/no-dpkg";
        auto made = std::make_shared<RealCodeSigning>(options);
        // Reading the package database and hashing the programs the first
        // time takes long in sanitizer builds; doing it here keeps it out of
        // the first call's time limit.
        made->codeAtPath(XPC_TEST_DAEMON);
        // Warmed the same way, so tests against the impostor also avoid the first-call delay.
        made->codeAtPath(XPC_TEST_IMPOSTOR);
        return made;
    }();
    return signing;
}

std::shared_ptr<const PeerRequirement> buildPeerRequirement(std::string_view bundleIdentifier) {
    return XPCServiceIdentifiers::peerRequirement(bundleIdentifier, buildCodeSigning());
}

// Overwrites any existing value; the destructor removes the variable instead of restoring an
// earlier one.
ScopedRuntimeRoot::ScopedRuntimeRoot() { ::setenv("TOLVANE_ROOT", directory_.path().c_str(), 1); }

ScopedRuntimeRoot::~ScopedRuntimeRoot() { ::unsetenv("TOLVANE_ROOT"); }

DaemonProcess::DaemonProcess(std::vector<std::string> options, const std::string& program) : process_(program, options) {
    // Blocks until the first line or the wait limit. A timeout yields an empty line, which fails
    // the "ready " check and throws.
    if (nextLine().rfind("ready ", 0) != 0) throw std::runtime_error("the test daemon did not start: " + program);
}

// An empty string stands for no line within waitLimit.
std::string DaemonProcess::nextLine() { return process_.readLine(waitLimit).value_or(""); }

std::string DaemonProcess::lineStartingWith(const std::string& prefix) {
    for (;;) {
        const std::string line = nextLine();
        // An empty line ends the search, whether it came from a timeout or from the program
        // itself.
        if (line.empty() || line.rfind(prefix, 0) == 0) return line;
    }
}

} // namespace pellmark::testing
