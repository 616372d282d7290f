// The state of a pattern field's indicator: nothing typed, usable, or not
// usable with the reason shown to the person.
#pragma once

#include <string>

namespace pellmark {

class PathValidationState {
public:
    enum class Kind { invalid, empty, valid };

    static PathValidationState invalid(std::string reason) { return PathValidationState(Kind::invalid, std::move(reason)); }
    static PathValidationState empty() { return PathValidationState(Kind::empty, {}); }
    static PathValidationState valid() { return PathValidationState(Kind::valid, {}); }

    Kind kind() const { return kind_; }
    bool isValid() const { return kind_ == Kind::valid; }
    // The reason of an invalid state; empty otherwise.
    const std::string& reason() const { return reason_; }

    bool operator==(const PathValidationState&) const = default;

private:
    PathValidationState(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

    Kind kind_;
    std::string reason_;
};

} // namespace pellmark
