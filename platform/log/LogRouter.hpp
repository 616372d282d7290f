// The single spdlog sink behind every category logger. It fans each message
// out to the installed sinks (the system output, and capture sinks in tests),
// each filtered by its own level, and keeps the lowest of those levels so a
// logger can skip formatting a message nobody would receive.
//
// The sink list is guarded by a shared mutex: messages take it shared, adding
// or removing a sink takes it exclusively, so once removeSink returns the
// removed sink receives nothing more. Sinks must be safe to call from several
// threads at once.
#pragma once

#include <spdlog/sinks/sink.h>

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "platform/log/LogLevel.hpp"

namespace pellmark::log {

class LogRouter final : public spdlog::sinks::sink {
public:
    // The process's router, created on first use with the system output
    // installed.
    static const std::shared_ptr<LogRouter>& shared();

    explicit LogRouter(std::shared_ptr<spdlog::sinks::sink> systemSink);

    bool wouldLog(LogLevel level) const noexcept {
        return static_cast<int>(level) >= lowest_.load(std::memory_order_relaxed);
    }

    void addSink(std::shared_ptr<spdlog::sinks::sink> sink);
    void removeSink(const spdlog::sinks::sink* sink);
    // The level of the system output (what reaches journald or stderr).
    void setSystemLevel(LogLevel level);
    LogLevel systemLevel() const;

    void log(const spdlog::details::log_msg& message) override;
    void flush() override;
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    void refreshLowestLocked() noexcept;

    mutable std::shared_mutex mutex_;
    std::shared_ptr<spdlog::sinks::sink> systemSink_;     // guarded by mutex_ (pointer never changes)
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks_; // guarded by mutex_; includes systemSink_
    std::atomic<int> lowest_;
};

} // namespace pellmark::log
