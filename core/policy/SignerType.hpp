// The signer class of a program: the vocabulary by which rules admit
// processes, the extension buckets its rules and signer caches are keyed.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class SignerType {
    appleSystem, // signed by the platform itself
    appStore,
    developerID,
    adHoc,
    unsigned_, // "unsigned" is a C++ keyword
};

template <>
struct RawTextEnum<SignerType> {
    static constexpr std::string_view typeName = "SignerType";
    static constexpr std::array cases{
        std::pair{SignerType::appleSystem, std::string_view("appleSystem")},
        std::pair{SignerType::appStore, std::string_view("appStore")},
        std::pair{SignerType::developerID, std::string_view("developerID")},
        std::pair{SignerType::adHoc, std::string_view("adHoc")},
        std::pair{SignerType::unsigned_, std::string_view("unsigned")},
    };
};

} // namespace pellmark
