// Remembers the identity facts of each executable by the state of its file
// (device, inode, size, modification and change times: the owner of a file
// can put its modification time back after rewriting it, not its change
// time), so a busy program is hashed once, not on every event. The facts also
// rest on things outside that file: its detached signature, the trust
// anchors, the package database. An entry keeps what those were when its
// facts were drawn and, once per recheck interval at most, compares them with
// what they are now (about one stat); if they differ, the facts are drawn
// anew. Between rechecks a hit costs one look at a coarse clock and a lookup.
// Bounded: the oldest insertion goes first. Thread-safe; the provider is
// never called under the lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/es/BoundedMap.hpp"
#include "platform/es/ESClock.hpp"
#include "platform/es/ESMessage.hpp"
#include "platform/es/ExecutableIdentity.hpp"

namespace pellmark {

class ExecutableIdentityCache {
public:
    ExecutableIdentityCache(std::shared_ptr<ExecutableIdentityProvider> provider, std::size_t capacity,
                            ESClock clock = esCoarseSteadyClock(),
                            std::chrono::steady_clock::duration recheckInterval = std::chrono::seconds(1));

    // Fills the process's identity facts from its executable. Without a
    // provider, or without a known executable, the process stays unsigned.
    void fill(ESProcess& process);
    // The same from what is remembered and confirmed in the current recheck
    // interval alone: never calls the provider, so it opens no file. False,
    // with the process untouched, when only fill() could tell.
    bool fillRemembered(ESProcess& process);

private:
    struct Entry {
        ExecutableIdentity identity;
        CodeDependencies dependencies;
        // The recheck period in which `dependencies` were last found current.
        std::uint64_t confirmedIn = 0;
    };

    static void copyInto(ESProcess& process, const ExecutableIdentity& identity);
    // The identity for `executable` as remembered, confirmed in `period`;
    // nothing when it must be drawn anew.
    std::optional<ExecutableIdentity> remembered(const ESFile& executable, std::uint64_t& period);

    const std::shared_ptr<ExecutableIdentityProvider> provider_;
    const ESClock clock_;
    const std::chrono::steady_clock::duration recheckInterval_;
    std::mutex mutex_;
    // Guarded by mutex_:
    BoundedMap<ESFileStat, Entry, ESFileStatHash> identities_;
    // Counts recheck intervals: an entry confirmed in an earlier one is
    // compared with its dependencies again before it is used.
    std::uint64_t period_ = 0;
    ESTimePoint nextPeriod_{};
};

} // namespace pellmark
