// Why the allowlist refused a change: immutable entries can be neither
// added nor removed once the evaluator exists. what() is the case's name.
#pragma once

#include <functional>
#include <stdexcept>

namespace pellmark {

class AllowlistEvaluatorError : public std::runtime_error {
public:
    enum class Kind { cannotAddImmutableRule, cannotRemoveImmutableRule };

    static AllowlistEvaluatorError cannotAddImmutableRule() {
        return AllowlistEvaluatorError(Kind::cannotAddImmutableRule, "cannotAddImmutableRule");
    }
    static AllowlistEvaluatorError cannotRemoveImmutableRule() {
        return AllowlistEvaluatorError(Kind::cannotRemoveImmutableRule, "cannotRemoveImmutableRule");
    }

    Kind kind() const { return kind_; }

    friend bool operator==(const AllowlistEvaluatorError& a, const AllowlistEvaluatorError& b) {
        return a.kind_ == b.kind_;
    }

private:
    AllowlistEvaluatorError(Kind kind, const char* name) : std::runtime_error(name), kind_(kind) {}

    Kind kind_;
};

} // namespace pellmark

template <>
struct std::hash<pellmark::AllowlistEvaluatorError> {
    std::size_t operator()(const pellmark::AllowlistEvaluatorError& error) const noexcept {
        return std::hash<pellmark::AllowlistEvaluatorError::Kind>{}(error.kind());
    }
};
