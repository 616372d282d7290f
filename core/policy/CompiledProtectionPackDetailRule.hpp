// One compiled rule of an applied pack, as the application shows it.
#pragma once

#include <string>

#include "foundation/coding/Codable.hpp"
#include "core/model/Decision.hpp"
#include "core/model/FileOperation.hpp"
#include "core/model/IdentityTier.hpp"
#include "core/model/SigningCategory.hpp"

namespace pellmark {

// Defaulted equality compares every field, id included, so two rules that differ only in id are
// unequal.
struct CompiledProtectionPackDetailRule {
    UUID id;
    std::string title;
    // A default-constructed rule holds allow, any operation, the path tier and any signing
    // category; decode replaces every one of them.
    Decision action = Decision::allow();
    FileOperation operation = FileOperation::any;
    std::string targetPath;
    IdentityTier identityTier = IdentityTier::path;
    std::string identityValue;
    SigningCategory signingCategory = SigningCategory::any;

    bool operator==(const CompiledProtectionPackDetailRule&) const = default;
};

template <>
struct Codable<CompiledProtectionPackDetailRule> {
    static Value encode(const CompiledProtectionPackDetailRule& rule);
    static CompiledProtectionPackDetailRule decode(const ValueDecoder& decoder);
};

} // namespace pellmark
