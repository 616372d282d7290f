// The signature layer as its callers see it: the code at a path or in a
// running process, with its identity facts and how it is signed. Checking
// code against a requirement is CodeRequirement::isSatisfiedBy.
//
// RealCodeSigning reads the file system, the Debian package database and the
// trust anchors; FakeCodeSigning answers from a table for other components'
// tests.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/security/CodeDependencies.hpp"
#include "platform/security/StaticCodeResult.hpp"

namespace pellmark {

class CodeSigning {
public:
    virtual ~CodeSigning() = default;

    // The code at a path. Symbolic links are followed: the answer is about
    // the file that would run, and its `path` names that file.
    virtual StaticCodeResult codeAtPath(const std::string& path) = 0;

    // The code a running process executes, read through /proc/PID/exe, so
    // it is the file as it ran even if its path was replaced since.
    virtual StaticCodeResult codeForProcess(pid_t pid) = 0;

    // What an answer about the file at `path` (a resolved path, as an
    // answer's `path`) depends on besides the file's own state, as it is
    // now. A caller that keeps answers takes this before asking and again
    // later: while it is unchanged, the answer for an unchanged file holds.
    // Costs about one stat; the package database and anchors are looked at
    // no more often than for a query.
    virtual CodeDependencies dependenciesOf(const std::string& path) = 0;
};

} // namespace pellmark
