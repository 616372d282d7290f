/*
 * Hashes a key view and converts between the owning key the cache stores and the view that lookups
 * use. Both conversions copy the five identity slots index for index and keep absent ones absent.
 */
#include "xpc/rules/DecisionCacheKey.hpp"

#include "core/model/Hashing.hpp"

namespace pellmark {

std::size_t DecisionCacheKeyHash::operator()(const DecisionCacheKeyView& key) const noexcept {
    std::size_t seed = hashFields(key.processPath, key.targetPath, static_cast<int>(key.operation),
                                  key.signerType ? static_cast<int>(*key.signerType) + 1 : 0, key.identityKeyed);
    // Identity fields enter the hash only for identity-keyed keys. identityKeyed is itself hashed,
    // so keys with and without identity differ in hash input as well.
    if (key.identityKeyed) {
        for (const auto& field : key.identity) hashCombine(seed, hashValue(field));
    }
    return seed;
}

DecisionCacheKey DecisionCacheKey::from(const DecisionCacheKeyView& view) {
    DecisionCacheKey key{std::string(view.processPath), std::string(view.targetPath), view.operation,
                         view.signerType, view.identityKeyed, {}};
    for (std::size_t i = 0; i < decisionCacheIdentityFieldCount; ++i) {
        if (view.identity[i]) key.identity[i] = std::string(*view.identity[i]);
    }
    return key;
}

DecisionCacheKeyView DecisionCacheKey::view() const {
    DecisionCacheKeyView view{processPath, targetPath, operation, signerType, identityKeyed, {}};
    for (std::size_t i = 0; i < decisionCacheIdentityFieldCount; ++i) {
        if (identity[i]) view.identity[i] = std::string_view(*identity[i]);
    }
    return view;
}

} // namespace pellmark
