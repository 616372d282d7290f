// Where the process's own log lines go.
//
// journald when systemd connected our stderr to the journal: it then sets
// JOURNAL_STREAM to the "device:inode" of that stream, and a match with what
// fstat says of stderr is systemd's own test for it. Anything else (a
// terminal, a pipe, a file, an inherited variable that no longer matches)
// gets plain lines on stderr. Test programs run with TOLVANE_TEST set and
// always get stderr, so no test writes to the real journal.
//
// The minimum level of this output is info in builds with NDEBUG and debug
// otherwise; TOLVANE_LOG_LEVEL ("trace", "debug", "info", "notice" or
// "default", "error", "fault") overrides it, "trace" turning signposts on.
#pragma once

#include <spdlog/sinks/sink.h>

#include <memory>

#include "platform/log/LogLevel.hpp"

namespace pellmark::log {

enum class SystemOutput { journal, standardError };

// journalStream and underTest are the values of JOURNAL_STREAM and
// TOLVANE_TEST (null when unset); errorFd is the descriptor of stderr.
SystemOutput detectSystemOutput(const char* journalStream, const char* underTest, int errorFd) noexcept;

// levelSetting is the value of TOLVANE_LOG_LEVEL (null when unset); an
// unknown name keeps the build's default.
LogLevel defaultSystemLevel(const char* levelSetting) noexcept;

// The output for this process, chosen from its environment.
std::shared_ptr<spdlog::sinks::sink> makeSystemSink();

} // namespace pellmark::log
