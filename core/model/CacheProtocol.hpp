// The daemon's decision cache as its users see it: decisions remembered per
// (process path, target path). Implementations may be called from any
// thread.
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
    // Drops every decision about exactly this target path, for every
    // process: the file has changed.
    virtual void invalidate(const std::string& targetPath) = 0;
};

} // namespace pellmark
