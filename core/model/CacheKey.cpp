#include "core/model/CacheKey.hpp"

#include "core/model/Hashing.hpp"

namespace pellmark {

Value Codable<CacheKey>::encode(const CacheKey& key) {
    return KeyedEncoder().encode("processPath", key.processPath).encode("targetPath", key.targetPath).finish();
}

CacheKey Codable<CacheKey>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return CacheKey{.processPath = keyed.decode<std::string>("processPath"),
                    .targetPath = keyed.decode<std::string>("targetPath")};
}

} // namespace pellmark

std::size_t std::hash<pellmark::CacheKey>::operator()(const pellmark::CacheKey& key) const noexcept {
    return pellmark::hashFields(key.processPath, key.targetPath);
}
