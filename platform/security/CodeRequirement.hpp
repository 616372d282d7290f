// The code-requirement language, as far as this system speaks it: clauses
// joined by "and", each one of
//
//     anchor apple
//     anchor apple generic
//     identifier "<text>"
//     certificate leaf[subject.OU] = "<text>"
//
// Strings are in double quotes; a backslash escapes '"' or '\'. Anything
// else fails to compile. On Linux "anchor apple" means a platform binary
// (an unmodified file of an installed Debian package) and "anchor apple
// generic" a platform binary or a developer signature verified under the
// trust anchors; see docs/linux-mapping.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/security/StaticCode.hpp"

namespace pellmark {

class CodeRequirement {
public:
    enum class ClauseKind {
        anchorApple,
        anchorAppleGeneric,
        identifier,
        leafOrganizationalUnit,
    };

    struct Clause {
        ClauseKind kind;
        std::string value; // the quoted text of identifier and certificate clauses

        bool operator==(const Clause&) const = default;
    };

    // Throws CodeRequirementError.
    static CodeRequirement compile(std::string_view text);

    const std::vector<Clause>& clauses() const { return clauses_; }

    // Every clause holds. Unsigned and invalid code satisfy no requirement.
    bool isSatisfiedBy(const StaticCode& code) const;

private:
    explicit CodeRequirement(std::vector<Clause> clauses) : clauses_(std::move(clauses)) {}

    std::vector<Clause> clauses_;
};

} // namespace pellmark
