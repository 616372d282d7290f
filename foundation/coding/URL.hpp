// A URL reference held as its text. Making one checks the text against the
// URI-reference syntax (RFC 3986): only its characters, well-formed percent
// escapes, a scheme that starts with a letter, at most one fragment, and
// square brackets only around a host. Nothing is encoded or rewritten, so the
// text written is the text read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

class URL {
public:
    // No value for text that is not a URL reference, the empty text included.
    static std::optional<URL> fromString(std::string_view text);

    const std::string& absoluteString() const { return text_; }

    friend bool operator==(const URL&, const URL&) = default;

private:
    explicit URL(std::string text) : text_(std::move(text)) {}

    std::string text_;
};

// URLs travel as their text in every format.
template <>
struct Codable<URL> {
    static Value encode(const URL& url) { return Value(url.absoluteString()); }
    static URL decode(const ValueDecoder& decoder);
};

} // namespace pellmark

template <>
struct std::hash<pellmark::URL> {
    std::size_t operator()(const pellmark::URL& url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString());
    }
};
