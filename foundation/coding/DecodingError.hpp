// The one error every decoder throws: what went wrong, where in the value
// tree it went wrong, and a description fit to show.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace pellmark {

// Keys of dictionaries, and "Index N" for elements of arrays.
using CodingPath = std::vector<std::string>;

std::string codingPathText(const CodingPath& path);

class DecodingError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription);

    Kind kind() const { return kind_; }
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

    static DecodingError dataCorrupted(CodingPath path, std::string description) {
        return {Kind::dataCorrupted, std::move(path), std::move(description)};
    }
    static DecodingError typeMismatch(CodingPath path, std::string description) {
        return {Kind::typeMismatch, std::move(path), std::move(description)};
    }

private:
    Kind kind_;
    CodingPath codingPath_;
    std::string debugDescription_;
};

} // namespace pellmark
