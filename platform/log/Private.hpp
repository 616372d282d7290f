// Private log arguments. An argument wrapped with priv() is printed as
// "<private>" whenever private values are redacted; every other argument is
// public and printed as is.
//
// Redaction is on in builds with NDEBUG (release builds) and off in debug
// builds. The environment variable TOLVANE_LOG_PRIVATE, read once on first
// use, overrides that for development: "show" (or "1") prints private values,
// "redact" (or "0") hides them. Tests switch it with setPrivateValuesRedacted.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <type_traits>

namespace pellmark::log {

bool privateValuesRedacted() noexcept;
// Returns the previous setting.
bool setPrivateValuesRedacted(bool redacted) noexcept;

// T is a const reference (or a string view): use the wrapper only inside
// the log call's own expression.
template <typename T>
struct Private {
    T value;
};

template <typename T>
Private<const T&> priv(const T& value) noexcept {
    return Private<const T&>{value};
}

// Literal and C text become a string view, so the formatter sees a text type.
inline Private<std::string_view> priv(const char* text) noexcept {
    return Private<std::string_view>{text};
}

} // namespace pellmark::log

// Parses the format spec the wrapped type accepts, so "{:>8}" and the like
// still work on private values; when redacted the spec is not applied.
template <typename T>
struct fmt::formatter<pellmark::log::Private<T>> : fmt::formatter<std::remove_cvref_t<T>> {
    template <typename FormatContext>
    auto format(const pellmark::log::Private<T>& wrapped, FormatContext& context) const -> decltype(context.out()) {
        if (pellmark::log::privateValuesRedacted()) {
            constexpr std::string_view redacted = "<private>";
            return std::copy(redacted.begin(), redacted.end(), context.out());
        }
        return fmt::formatter<std::remove_cvref_t<T>>::format(wrapped.value, context);
    }
};
