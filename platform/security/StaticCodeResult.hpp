// The answer to "which code is at this path / runs in this process": the
// code, or why there is none to look at.
#pragma once

#include <string>
#include <variant>

#include "platform/security/StaticCode.hpp"

namespace pellmark {

enum class StaticCodeError {
    notFound,      // nothing at the path, or no such process (or one without an executable)
    notExecutable, // a directory or another file that is not a regular file
    accessDenied,  // the file or process exists but may not be read by us
    unreadable,    // anything else that stopped us reading it
};

class StaticCodeResult {
public:
    StaticCodeResult(StaticCode code) : value_(std::move(code)) {}
    StaticCodeResult(StaticCodeError error, std::string detail) : value_(Failure{error, std::move(detail)}) {}

    bool ok() const { return std::holds_alternative<StaticCode>(value_); }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    const StaticCode& code() const { return std::get<StaticCode>(value_); }
    const StaticCode* operator->() const { return &code(); }

    // Only when not ok().
    StaticCodeError error() const { return std::get<Failure>(value_).error; }
    // A sentence fit for a log line, naming what failed.
    const std::string& errorDescription() const { return std::get<Failure>(value_).detail; }

private:
    struct Failure {
        StaticCodeError error;
        std::string detail;
    };
    std::variant<StaticCode, Failure> value_;
};

} // namespace pellmark
