// The protection loop as it runs on a machine: this build's daemon and
// extension programs as processes of their own, their state under a private
// TOLVANE_ROOT, the extension guarding one directory with the rules of the
// daemon's database. Those are the seeded rules, three of a user's and any
// number of others that a benchmark passes in. Of the three,
// one allows every open of the file the benchmark opens again and again,
// whatever the defaults say of its unsigned opener, one every open of the
// files it opens once each (named "first-..."), and one denies every open
// of a neighbour, by which the start-up tells that the extension enforces
// them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "core/model/PathRule.hpp"

namespace pellmark::bench {

class ProtectionPrograms {
public:
    // Makes `root` the TOLVANE_ROOT (of this process too, which writes the
    // database first), starts the daemon, then the extension on the folder
    // of `allowedFile`, and returns once the neighbour's open fails: by then
    // the extension holds the whole rule set, `moreRules` included.
    ProtectionPrograms(const std::string& root, const std::string& allowedFile,
                       const std::vector<PathRule>& moreRules = {});
    // SIGTERM to the extension, then to the daemon, each waited for (and
    // killed when it does not end in time).
    ~ProtectionPrograms();
    ProtectionPrograms(const ProtectionPrograms&) = delete;
    ProtectionPrograms& operator=(const ProtectionPrograms&) = delete;

    // Why the loop does not run, or nothing when it does.
    const std::optional<std::string>& problem() const { return problem_; }
    // The extension's process id; -1 when it was not started.
    pid_t extension() const { return extension_; }

private:
    // Sets problem_ and shows the programs' output, which goes with the root.
    void fail(std::string problem);

    std::string root_;
    pid_t daemon_ = -1;
    pid_t extension_ = -1;
    std::optional<std::string> problem_;
};

} // namespace pellmark::bench
