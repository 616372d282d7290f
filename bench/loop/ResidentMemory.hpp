// What a process keeps in memory, as the kernel counts it: its resident
// set, split into anonymous pages (heap, stacks: the process's own) and
// pages of mapped files (code and read-only data, shared with every other
// process mapping them), and of those the pages of ICU's libraries, whose
// data tables are the largest files the programs map.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace pellmark::bench {

struct ResidentMemory {
    double total = 0; // bytes, VmRSS
    double anonymous = 0; // RssAnon
    double files = 0; // RssFile
    double icu = 0; // resident pages of the libicu mappings

    // Nothing when the process is gone or its /proc files cannot be read.
    static std::optional<ResidentMemory> of(pid_t pid);
    // Read again every `interval` until the resident set stays within a
    // page or two over a second (start-up work done), at most `limit`.
    static std::optional<ResidentMemory> settled(pid_t pid, std::chrono::milliseconds limit);
};

} // namespace pellmark::bench
