// The kind of access a rule is about. An open is evaluated as a read, an
// unlink as a write, a rename as a read of the source and a write of the
// destination; `any` covers both.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class FileOperation { any, read, write };

template <>
struct RawTextEnum<FileOperation> {
    static constexpr std::string_view typeName = "FileOperation";
    static constexpr std::array cases{
        std::pair{FileOperation::any, std::string_view("any")},
        std::pair{FileOperation::read, std::string_view("read")},
        std::pair{FileOperation::write, std::string_view("write")},
    };
};

} // namespace pellmark
