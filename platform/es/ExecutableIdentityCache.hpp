// Remembers the identity facts of each executable by the state of its file
// (device, inode, size, modification and change times: the owner of a file
// can put its modification time back after rewriting it, not its change
// time), so a busy program is hashed once, not on every event. Bounded: the
// oldest insertion goes first. Thread-safe; the provider is never called
// under the lock.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/es/BoundedMap.hpp"
#include "platform/es/ESMessage.hpp"
#include "platform/es/ExecutableIdentity.hpp"

namespace pellmark {

class ExecutableIdentityCache {
public:
    ExecutableIdentityCache(std::shared_ptr<ExecutableIdentityProvider> provider, std::size_t capacity);

    // Fills the process's identity facts from its executable. Without a
    // provider, or without a known executable, the process stays unsigned.
    void fill(ESProcess& process);

private:
    const std::shared_ptr<ExecutableIdentityProvider> provider_;
    std::mutex mutex_;
    BoundedMap<ESFileStat, ExecutableIdentity, ESFileStatHash> identities_; // guarded by mutex_
};

} // namespace pellmark
