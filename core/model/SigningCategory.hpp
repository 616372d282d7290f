// The classes of code signature a rule admits.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"
#include "core/policy/SignerType.hpp"

namespace pellmark {

enum class SigningCategory {
    any,
    appleAnchored, // platform, App Store and Developer ID
    appleSigned,   // platform and App Store
    appleSystem,
    thirdPartySigned, // Developer ID
    adHocSigned,
    unsigned_, // "unsigned" is a C++ keyword
    untrusted, // ad hoc and unsigned
};

template <>
struct RawTextEnum<SigningCategory> {
    static constexpr std::string_view typeName = "SigningCategory";
    static constexpr std::array cases{
        std::pair{SigningCategory::any, std::string_view("any")},
        std::pair{SigningCategory::appleAnchored, std::string_view("appleAnchored")},
        std::pair{SigningCategory::appleSigned, std::string_view("appleSigned")},
        std::pair{SigningCategory::appleSystem, std::string_view("appleSystem")},
        std::pair{SigningCategory::thirdPartySigned, std::string_view("thirdPartySigned")},
        std::pair{SigningCategory::adHocSigned, std::string_view("adHocSigned")},
        std::pair{SigningCategory::unsigned_, std::string_view("unsigned")},
        std::pair{SigningCategory::untrusted, std::string_view("untrusted")},
    };
};

// The label of the rule editor's category menu.
std::string_view displayLabel(SigningCategory category);
// The short badge of a rule row; none for `any`.
std::optional<std::string_view> badgeLabel(SigningCategory category);

bool matches(SigningCategory category, SignerType signerType);
// With no signer class known only `any` admits the process.
bool matches(SigningCategory category, std::optional<SignerType> signerType);

} // namespace pellmark
