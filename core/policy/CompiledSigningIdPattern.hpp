// A signing-identifier pattern compiled once when rules arrive, so that a
// decision tests one equality, prefix or suffix and never scans for "*".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellmark {

class CompiledSigningIdPattern {
public:
    enum class Kind { exact, prefix, suffix };

    static CompiledSigningIdPattern exact(std::string text) { return {Kind::exact, std::move(text)}; }
    static CompiledSigningIdPattern prefix(std::string text) { return {Kind::prefix, std::move(text)}; }
    static CompiledSigningIdPattern suffix(std::string text) { return {Kind::suffix, std::move(text)}; }

    // At most one "*", as the first or the last character; anything else
    // (the empty text, "*" alone, a star at both ends or inside) gives no value.
    static std::optional<CompiledSigningIdPattern> compile(std::string_view pattern);

    // Whole characters, case-sensitive; the empty identifier matches nothing.
    bool matches(std::string_view signingId) const;

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }

    bool operator==(const CompiledSigningIdPattern&) const = default;

private:
    CompiledSigningIdPattern(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

} // namespace pellmark
