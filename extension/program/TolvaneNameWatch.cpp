// The rename watch's own process, started by the extension for its ignore
// marks (FanotifyNameWatch), never by hand:
//
//   TolvaneNameWatch [--follow PATH]... [--skip PATH]...
//
// with its end of the report socket as descriptor 3. It follows the
// filesystems of the --follow paths (not those also holding a --skip path)
// and reports to the extension until the extension closes the socket. Its
// group lives here, apart from the extension's own, so that either process
// may die without the other's release waiting on it.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/es/FanotifyRenameFollower.hpp"

using namespace pellmark;

namespace {

constexpr int reportSocket = 3;

bool isSocket(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

} // namespace

int main(int argc, char** argv) {
    using Ending = FanotifyRenameFollower::Ending;
    std::vector<std::string> follow;
    std::vector<std::string> skip;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--follow") {
            follow.emplace_back(argv[i + 1]);
        } else if (option == "--skip") {
            skip.emplace_back(argv[i + 1]);
        } else {
            follow.clear();
            break;
        }
    }
    if (argc % 2 == 0 || follow.empty() || !isSocket(reportSocket)) {
        std::fprintf(stderr, "usage: TolvaneNameWatch [--follow PATH]... [--skip PATH]... (started by TolvaneExtension)\n");
        return static_cast<int>(Ending::usage);
    }
    // Its life follows the socket: a service manager's stop signal goes to
    // the extension, which then closes it.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_IGN);
    auto follower = FanotifyRenameFollower::start(follow, skip, reportSocket);
    if (!follower) return static_cast<int>(Ending::nothingToFollow);
    return static_cast<int>(follower->run());
}
