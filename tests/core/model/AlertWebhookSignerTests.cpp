/*
 * Checks the webhook signature against HMAC-SHA256 computed by a separate Python process, over
 * several secrets and timestamps, and checks that signing refuses times that cannot become a whole
 * second. Each payload is signed in process. pythonSignatures then runs python3 once, passing the
 * shared body and each secret and timestamp pair as hex or decimal arguments. It returns one hex
 * digest per output line, in case order. The test needs python3 on PATH.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "core/model/AlertWebhookSigner.hpp"
#include "core/model/AlertFixtures.hpp"
#include "foundation/text/HexString.hpp"

using namespace pellmark;

// Passed to posix_spawnp so the child gets this process's environment.
extern char** environ;

namespace {

// A secret paired with the whole-second timestamp its signature should use.
struct SigningCase {
    std::string secret;
    std::int64_t timestamp;
};

// HMAC-SHA256 of `timestamp "." body` under each secret, computed by
// Python's hmac module: an implementation that shares nothing with ours.
// Everything travels as hexadecimal arguments, so no byte needs quoting.
std::vector<std::string> pythonSignatures(const Bytes& body, const std::vector<SigningCase>& cases) {
    // argv[1] is the body, then keys and stamps alternate. Each printed line is the HMAC of the
    // stamp's text, a dot and the body.
    const std::string script =
        "import hashlib, hmac, sys\n"
        "body = bytes.fromhex(sys.argv[1])\n"
        "for key, stamp in zip(sys.argv[2::2], sys.argv[3::2]):\n"
        "    print(hmac.new(bytes.fromhex(key), stamp.encode() + b'.' + body, hashlib.sha256).hexdigest())\n";
    std::vector<std::string> arguments{"python3", "-c", script, hexString(body)};
    for (const auto& c : cases) {
        arguments.push_back(hexString(Bytes(c.secret.begin(), c.secret.end())));
        arguments.push_back(std::to_string(c.timestamp));
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The child's stdout goes to the pipe's write end, and the child closes the read end it
    // inherits.
    int output[2];
    if (pipe(output) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its own write end, or read would never see end of file after the child
    // exits.
    close(output[1]);
    std::string text;
    char buffer[256];
    // Reads until end of file, and only if the spawn succeeded.
    for (ssize_t n; spawned == 0 && (n = read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(output[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    // A failed spawn or a nonzero exit throws, so the test fails instead of comparing against
    // empty output.
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("python3 could not compute the reference signatures");
    }
    std::vector<std::string> signatures;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) signatures.push_back(line);
    return signatures;
}

} // namespace

TEST(AlertWebhookSignerTests, SignatureMatchesAnIndependentHmac) {
    AlertWebhookPayload payload = AlertWebhookPayload::make(pellmark::testing::fixtureID(99), pellmark::testing::makeAlertDetail());
    // Quotes and non-ASCII bytes make the signed body contain escaped and multi-byte text.
    payload.targetPath = "/home/ana/.ssh/caf\xC3\xA9 \"key\"";
    // Each case pairs the double given to the signer with the whole second it should become.
    // 1714566600.9 becomes 1714566600, 0.25 becomes 0, and -86400.75 becomes -86400, so fractions
    // are dropped toward zero for negative times too. The third secret is built with an explicit
    // length of 6 so its embedded NUL byte is kept, and then 100 more bytes are added.
    const struct {
        std::string secret;
        double unixSeconds;
        std::int64_t timestamp;
    } cases[] = {
        {"whsec_fixed-key-for-tests", 1714566600.9, 1714566600},
        {"", 1714566600.0, 1714566600},
        // Longer than a SHA-256 block, so HMAC hashes the key first.
        {std::string("k\0ey \xC3\xA9", 6) + std::string(100, 'x'), 0.25, 0},
        {"before-1970", -86400.75, -86400},
    };
    std::vector<AlertWebhookSignedRequest> requests;
    std::vector<SigningCase> signingCases;
    for (const auto& c : cases) {
        requests.push_back(AlertWebhookSigner::sign(payload, c.secret, Date::fromUnix(c.unixSeconds),
                                                    AlertWebhookSigner::defaultEncoder()));
        signingCases.push_back({c.secret, c.timestamp});
    }
    // One Python run covers all cases, using the first body; the loop checks that every body is
    // the same.
    const std::vector<std::string> reference = pythonSignatures(requests.front().body, signingCases);
    // The count check stops the loop from indexing past the reference list.
    ASSERT_EQ(reference.size(), std::size(cases));

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const AlertWebhookSignedRequest& request = requests[i];
        EXPECT_EQ(request.body, requests.front().body);
        EXPECT_EQ(request.timestamp, cases[i].timestamp) << cases[i].unixSeconds;
        EXPECT_EQ(request.signature, reference[i]) << i;
        // 64 lowercase hex digits encode the 32-byte SHA-256 result.
        EXPECT_EQ(request.signature.size(), 64u);
        EXPECT_TRUE(std::all_of(request.signature.begin(), request.signature.end(),
                                [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); }));
    }
}

TEST(AlertWebhookSignerTests, TimestampsOutsideTheSecondsRangeAreRefused) {
    // 1e19 and -1e19 lie outside the signed 64-bit range, which ends near 9.22e18. NaN and
    // infinity have no whole second, and each of these throws invalid_argument.
    for (double seconds : {1e19, -1e19, std::nan(""), HUGE_VAL}) {
        EXPECT_THROW(AlertWebhookSigner::signBody({}, "k", Date::fromUnix(seconds)), std::invalid_argument);
    }
}
