#include "platform/log/Logger.hpp"

#include <spdlog/logger.h>

#include <map>
#include <mutex>
#include <shared_mutex>

#include "platform/log/LogRouter.hpp"
#include "platform/log/SpdlogLevel.hpp"

namespace pellmark::log {

namespace {

class LoggerRegistry {
public:
    const Logger& logger(std::string_view category) {
        {
            std::shared_lock lock(mutex_);
            if (const auto found = loggers_.find(category); found != loggers_.end()) {
                return *found->second;
            }
        }
        std::unique_lock lock(mutex_);
        // Another thread may have created it between the two locks.
        auto [position, inserted] = loggers_.try_emplace(std::string(category));
        if (inserted) {
            position->second = std::make_unique<Logger>(std::string(category));
        }
        return *position->second;
    }

private:
    std::shared_mutex mutex_;
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers_; // guarded by mutex_
};

LoggerRegistry& registry() {
    // Never destroyed: code running in static destructors may still log.
    static auto* instance = new LoggerRegistry;
    return *instance;
}

} // namespace

Logger::Logger(std::string category)
    : category_(std::move(category)),
      router_(LogRouter::shared().get()),
      logger_(std::make_shared<spdlog::logger>(category_, LogRouter::shared())) {
    // Filtering happens in the router, per output.
    logger_->set_level(spdlog::level::trace);
}

bool Logger::enabled(LogLevel level) const noexcept {
    return router_->wouldLog(level);
}

void Logger::write(LogLevel level, fmt::string_view format, fmt::format_args args) const noexcept {
    std::string reason;
    try {
        fmt::memory_buffer buffer;
        fmt::vformat_to(std::back_inserter(buffer), format, args);
        writeMessage(level, {buffer.data(), buffer.size()});
        return;
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "unknown error";
    }
    try {
        writeMessage(level, fmt::format("Unformattable log message ({}): {}", reason,
                                        std::string_view(format.data(), format.size())));
    } catch (...) {
        // Out of memory even for the fallback: nothing more can be done.
    }
}

void Logger::writeMessage(LogLevel level, std::string_view message) const noexcept {
    try {
        logger_->log(toSpdlog(level), spdlog::string_view_t(message.data(), message.size()));
    } catch (...) {
        // spdlog reports sink failures itself; logging never throws into the caller.
    }
}

const Logger& logger(std::string_view category) {
    return registry().logger(category);
}

void setMinimumLevel(LogLevel level) {
    LogRouter::shared()->setSystemLevel(level);
}

LogLevel minimumLevel() {
    return LogRouter::shared()->systemLevel();
}

} // namespace pellmark::log
