// Why a program's signature could not be read or did not verify.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

// validate returns these as follows. fileNotFound when stat of the executable fails. notExecutable
// for a directory whose path does not end in ".app". codeCreationFailed when neither path yields
// code. validationFailed for a signature that does not verify. infoExtractionFailed when a
// verified signature has no signing information.
enum class SignatureValidationError {
    fileNotFound,
    notExecutable,
    codeCreationFailed,
    validationFailed,
    infoExtractionFailed,
};

template <>
struct RawTextEnum<SignatureValidationError> {
    static constexpr std::string_view typeName = "SignatureValidationError";
    // Each raw text equals its case name.
    static constexpr std::array cases{
        std::pair{SignatureValidationError::fileNotFound, std::string_view("fileNotFound")},
        std::pair{SignatureValidationError::notExecutable, std::string_view("notExecutable")},
        std::pair{SignatureValidationError::codeCreationFailed, std::string_view("codeCreationFailed")},
        std::pair{SignatureValidationError::validationFailed, std::string_view("validationFailed")},
        std::pair{SignatureValidationError::infoExtractionFailed, std::string_view("infoExtractionFailed")},
    };
};

} // namespace pellmark
