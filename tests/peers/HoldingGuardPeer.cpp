// A guard of its own over one directory, with ignore marks and their rename
// watch, that never answers an open of a file named "held" (the answer
// deadline is far away) and lets every other file go unasked:
//
//   holding_guard_peer DIRECTORY NAME_WATCH_PROGRAM
//
// Prints "ready" once it guards (or "not-permitted" / "failed" and exits),
// then "held" for each held open, and waits to be killed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/es/RealEndpointSecurity.hpp"

using namespace pellmark;

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: holding_guard_peer DIRECTORY NAME_WATCH_PROGRAM\n");
        return 2;
    }
    RealEndpointSecurity security({.scope = {{FanotifyMark::Kind::directory, argv[1], true}},
                                   .answerDeadline = std::chrono::minutes(10),
                                   .nameWatchProgram = argv[2]});
    std::shared_ptr<EndpointSecurityClient> client;
    auto outcome = security.newClient([&client](const ESMessage& message) {
        if (std::filesystem::path(message.open()->file.path.value_or("")).filename() == "held") {
            retainMessage(message); // never released: only the kill ends the wait
            say("held");
            return;
        }
        client->respondAllowIgnoringFile(message);
    });
    if (outcome.result == ESNewClientResult::errNotPermitted) {
        say("not-permitted");
        return 1;
    }
    client = outcome.client;
    const ESKernelEventType opens[] = {ESKernelEventType::authOpen};
    if (!client || client->subscribe(opens) != ESReturn::success) {
        say("failed");
        return 1;
    }
    say("ready");
    for (;;) ::pause();
}
