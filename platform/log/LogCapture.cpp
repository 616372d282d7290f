/*
 * Collects each message the shared router hands to a per-capture sink into a vector, so tests can
 * read back level, category and text. The constructor installs the sink at the capture's own level
 * and the destructor removes it. Reads and clear go through the sink's lock, and readers get
 * copies, never references into the live vector.
 */
#include "platform/log/LogCapture.hpp"

#include <spdlog/sinks/base_sink.h>

#include <mutex>

#include "platform/log/LogRouter.hpp"
#include "platform/log/SpdlogLevel.hpp"

namespace pellmark::log {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogEntry> entries() {
        std::lock_guard lock(mutex_);
        // Returning a copy lets the caller iterate after the lock is released while other threads
        // keep logging.
        return entries_;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

protected:
    // base_sink holds mutex_ around these.
    void sink_it_(const spdlog::details::log_msg& message) override {
        // The logger name is the category, and the payload is the text Logger has already
        // formatted.
        entries_.push_back(LogEntry{fromSpdlog(message.level),
                                    std::string(message.logger_name.data(), message.logger_name.size()),
                                    std::string(message.payload.data(), message.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<LogEntry> entries_; // guarded by base_sink's mutex_
};

LogCapture::LogCapture(LogLevel minimum) : sink_(std::make_shared<Sink>()) {
    sink_->set_level(toSpdlog(minimum));
    LogRouter::shared()->addSink(sink_);
}

LogCapture::~LogCapture() {
    LogRouter::shared()->removeSink(sink_.get());
}

std::vector<LogEntry> LogCapture::entries() const {
    return sink_->entries();
}

std::vector<std::string> LogCapture::messages(std::string_view category) const {
    std::vector<std::string> result;
    for (auto& entry : sink_->entries()) {
        if (entry.category == category) {
            // The vector came back as a private copy, so moving the text out of it leaves the
            // capture untouched.
            result.push_back(std::move(entry.message));
        }
    }
    return result;
}

void LogCapture::clear() {
    sink_->clear();
}

} // namespace pellmark::log
