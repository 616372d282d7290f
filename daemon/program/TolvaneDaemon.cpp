// The daemon program: owns the rules, the activity history and the link to
// the extension. Takes no arguments; TOLVANE_ROOT relocates its state and
// sockets for development and tests.
#include <cstdio>

#include "core/model/PellmarkConstants.hpp"
#include "daemon/program/DaemonProcess.hpp"

using namespace pellmark;

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: TolvaneDaemon\n");
        return 2;
    }
    DaemonProcess process;
    process.run();
}
