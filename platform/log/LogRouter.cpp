/*
 * Implements the fan-out sink. A process-wide router owns a list of sinks headed by the system
 * output and passes each message to every sink whose own level accepts it. It also caches the
 * lowest of those levels in an atomic. Every change to the list or to the system level recomputes
 * that cache under the exclusive lock, while log and flush take only the shared lock, so many
 * threads can log at once.
 */
#include "platform/log/LogRouter.hpp"

#include <algorithm>
#include <mutex>

#include "platform/log/SpdlogLevel.hpp"
#include "platform/log/SystemOutput.hpp"

namespace pellmark::log {

const std::shared_ptr<LogRouter>& LogRouter::shared() {
    // Never destroyed: code running in static destructors may still log.
    static const auto* router = new std::shared_ptr<LogRouter>(std::make_shared<LogRouter>(makeSystemSink()));
    return *router;
}

LogRouter::LogRouter(std::shared_ptr<spdlog::sinks::sink> systemSink)
    : systemSink_(std::move(systemSink)), lowest_(static_cast<int>(LogLevel::fault) + 1) {
    // The router itself passes everything; filtering is left to each sink and to the cached lowest
    // level.
    set_level(spdlog::level::trace);
    sinks_.push_back(systemSink_);
    refreshLowestLocked();
}

void LogRouter::addSink(std::shared_ptr<spdlog::sinks::sink> sink) {
    std::unique_lock lock(mutex_);
    sinks_.push_back(std::move(sink));
    refreshLowestLocked();
}

void LogRouter::removeSink(const spdlog::sinks::sink* sink) {
    std::unique_lock lock(mutex_);
    // The system sink stays even if its pointer is passed, and an unknown pointer removes nothing.
    std::erase_if(sinks_, [&](const auto& installed) { return installed.get() == sink && installed != systemSink_; });
    refreshLowestLocked();
}

void LogRouter::setSystemLevel(LogLevel level) {
    std::unique_lock lock(mutex_);
    systemSink_->set_level(toSpdlog(level));
    refreshLowestLocked();
}

LogLevel LogRouter::systemLevel() const {
    std::shared_lock lock(mutex_);
    return fromSpdlog(systemSink_->level());
}

void LogRouter::log(const spdlog::details::log_msg& message) {
    std::shared_lock lock(mutex_);
    for (const auto& sink : sinks_) {
        if (sink->should_log(message.level)) {
            sink->log(message);
        }
    }
}

void LogRouter::flush() {
    std::shared_lock lock(mutex_);
    for (const auto& sink : sinks_) {
        sink->flush();
    }
}

void LogRouter::refreshLowestLocked() noexcept {
    // Starting one above fault means an empty list lets nothing through. With the system sink at
    // info (2) and a capture at trace (0), the result is 0, so trace messages get formatted.
    int lowest = static_cast<int>(LogLevel::fault) + 1;
    for (const auto& sink : sinks_) {
        lowest = std::min(lowest, static_cast<int>(fromSpdlog(sink->level())));
    }
    lowest_.store(lowest, std::memory_order_relaxed);
}

} // namespace pellmark::log
