// What a rule from the application must satisfy before anything of it is
// stored: it covers something (a process identity or a usable target),
// every pattern in it compiles, and no identity field it carries is lost
// in a way that widens it to every process.
#pragma once

#include <optional>
#include <string>

#include "core/model/Rule.hpp"

namespace pellmark::RuleValidation {

// Longest pattern or identity text accepted.
constexpr std::size_t maximumPatternBytes = 4096;

// A process identity (presence counts) or a non-empty target pattern.
bool hasMatchCriteria(const Rule& rule);
// Why the rule cannot be stored, or nothing when it can.
std::optional<std::string> invalidReason(const Rule& rule);
// Why an identity a profile's rules are given cannot be stored: a path
// tier's value becomes their process glob, which must compile. Nothing for
// the other tiers.
std::optional<std::string> invalidIdentityReason(IdentityTier tier, const std::string& value);

} // namespace pellmark::RuleValidation
