// A store of the signer class a code-signature check gave for each
// executable path, so the check need not run for every file event of the
// same program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/policy/SignerType.hpp"

namespace pellmark {

class SignerTypeCaching {
public:
    virtual ~SignerTypeCaching() = default;

    virtual std::optional<SignerType> get(std::string_view processPath) = 0;
    virtual void set(std::string_view processPath, SignerType signerType) = 0;
    virtual void invalidate(std::string_view processPath) = 0;
    virtual void invalidateAll() = 0;
};

} // namespace pellmark
