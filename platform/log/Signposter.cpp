#include "platform/log/Signposter.hpp"

#include <atomic>

namespace pellmark::log {

Signposter::Signposter(std::string_view category) : logger_(&logger(category)) {}

SignpostID Signposter::makeSignpostID() const noexcept {
    static std::atomic<std::uint64_t> next{1};
    return SignpostID{next.fetch_add(1, std::memory_order_relaxed)};
}

void Signposter::emit(std::string_view kind, std::string_view name, SignpostID id, fmt::string_view format,
                      fmt::format_args args) const noexcept {
    // The caller's message is formatted apart from the fixed prefix, so a
    // format that does not fit its arguments still yields a fallback line.
    if (format.size() == 0) {
        logger_->write(LogLevel::trace, "{} {} id={}", fmt::make_format_args(kind, name, id.value));
        return;
    }
    std::string message;
    try {
        message = fmt::vformat(format, args);
    } catch (...) {
        logger_->write(LogLevel::trace, "{} {} id={}: unformattable message: {}",
                       fmt::make_format_args(kind, name, id.value, std::string_view(format.data(), format.size())));
        return;
    }
    logger_->write(LogLevel::trace, "{} {} id={}: {}", fmt::make_format_args(kind, name, id.value, message));
}

} // namespace pellmark::log
