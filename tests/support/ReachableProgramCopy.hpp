// A copy of a program of the build in a folder every user may enter, for
// tests that run it as another user. The build tree may sit below a folder
// only its owner enters (a home folder of mode 0700, a `mktemp -d` folder),
// where the other user's exec of the original fails. The program's
// signature (`<program>.sig`) comes along, so the copy is the same signed
// code; a test that pins the peer's executable must name the copy.
#pragma once

#include <string>

#include "support/TemporaryDirectory.hpp"

namespace pellmark::testing {

class ReachableProgramCopy {
public:
    // Copies `program` (and its signature, when it has one) under its own name.
    explicit ReachableProgramCopy(const std::string& program);

    const std::string& path() const { return path_; }

private:
    TemporaryDirectory directory_{FolderAccess::everyone};
    std::string path_;
};

} // namespace pellmark::testing
