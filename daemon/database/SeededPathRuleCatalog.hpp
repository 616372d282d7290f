// The built-in self-protection rules every new database starts with: the
// product's own processes (maker's team identifier) may read any path and
// write the daemon's state folder, the application's per-user cache and data
// folders, and the users' login keyrings. The first migration writes them
// once; afterwards they are ordinary path rules.
//
// The identifiers are stored data and never change. They are not
// consecutive: the numbers in between belonged to earlier seeded rules
// that a later migration deletes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/coding/UUID.hpp"
#include "core/model/Decision.hpp"
#include "core/model/FileOperation.hpp"
#include "core/model/IdentityTier.hpp"
#include "core/model/RuleSource.hpp"
#include "core/model/SigningCategory.hpp"

namespace pellmark::SeededPathRuleCatalog {

struct Definition {
    // Upper-case UUID text, stored unchanged.
    std::string id;
    std::optional<UUID> profileID;
    // Always a glob.
    std::string targetPath;
    FileOperation operation;
    Decision action;
    RuleSource source;
    IdentityTier identityTier;
    std::string identityValue;
    SigningCategory signingCategory;

    bool operator==(const Definition&) const = default;
};

// In the order the first migration inserts them.
const std::vector<Definition>& definitions();

} // namespace pellmark::SeededPathRuleCatalog
