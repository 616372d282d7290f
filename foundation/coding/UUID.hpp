// A 16-byte universally unique identifier. Text form: 36 characters,
// hyphenated, upper-case when written, either case when read.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pellmark {

class UUID {
public:
    using Storage = std::array<std::uint8_t, 16>;

    // The all-zero identifier.
    constexpr UUID() = default;
    constexpr explicit UUID(const Storage& bytes) : bytes_(bytes) {}

    // A random identifier of version 4, from the kernel's random source.
    static UUID random();
    // The name-based identifier of version 5: SHA-1 over the namespace's
    // bytes followed by the UTF-8 bytes of the name.
    static UUID version5(const UUID& namespaceId, std::string_view name);
    // Parses the hyphenated 36-character text, in either case.
    static std::optional<UUID> fromString(std::string_view text);

    std::string uuidString() const;
    const Storage& bytes() const { return bytes_; }

    friend constexpr bool operator==(const UUID&, const UUID&) = default;
    friend constexpr auto operator<=>(const UUID&, const UUID&) = default;

private:
    Storage bytes_{};
};

} // namespace pellmark

template <>
struct std::hash<pellmark::UUID> {
    std::size_t operator()(const pellmark::UUID& id) const noexcept;
};
