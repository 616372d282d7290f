// One program as the local launcher runs it: what to start, what it serves,
// and where the launcher keeps its record of it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pellmark {

struct LocalService {
    // The unit it stands in for, for example "tolvane-daemon.service".
    std::string name;
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // "NAME=value" entries added to (or replacing in) the launcher's own
    // environment, such as TOLVANE_ROOT.
    std::vector<std::string> environment;
    // The socket files it serves: it counts as started once all exist, and
    // those it leaves behind after it ended are removed.
    std::vector<std::filesystem::path> sockets;
    // The registration record, the pid file and the program's log.
    std::filesystem::path stateDirectory;
};

} // namespace pellmark
