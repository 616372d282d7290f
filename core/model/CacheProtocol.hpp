// A store of decisions already made, keyed by process path and target path.
// The daemon's decision cache implements it; the extension link only ever
// forgets the decisions for a file that was written.
#pragma once

#include <optional>
#include <string>

#include "core/model/CacheKey.hpp"
#include "core/model/Decision.hpp"

namespace pellmark {

class CacheProtocol {
public:
    virtual ~CacheProtocol() = default;

    virtual std::optional<Decision> get(const CacheKey& key) = 0;
    virtual void set(const CacheKey& key, const Decision& decision) = 0;
    virtual void remove(const CacheKey& key) = 0;
    virtual void removeAll() = 0;
    // Forgets every decision whose target path is exactly this one.
    virtual void invalidate(const std::string& targetPath) = 0;
};

} // namespace pellmark
