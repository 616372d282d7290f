/*
 * Remembers the identity facts of each executable state, keyed by its file stat, so the provider
 * is asked once per state. Time runs in periods of recheckInterval: an entry confirmed in the
 * current period is used as is, and an older one only after the provider's dependencies for the
 * path still compare equal. fill() may call the provider; fillRemembered() only reads entries
 * confirmed this period and returns false when fill() is needed. The period, its deadline and the
 * entries are shared under mutex_.
 */
#include "platform/es/ExecutableIdentityCache.hpp"

#include <optional>

namespace pellmark {

ExecutableIdentityCache::ExecutableIdentityCache(std::shared_ptr<ExecutableIdentityProvider> provider,
                                                 std::size_t capacity, ESClock clock,
                                                 std::chrono::steady_clock::duration recheckInterval)
    : provider_(std::move(provider)),
      clock_(std::move(clock)),
      recheckInterval_(recheckInterval),
      identities_(capacity) {}

void ExecutableIdentityCache::fill(ESProcess& process) {
    const ESFile& executable = process.executable;
    // No provider, no path, or an all-zero device and inode: nothing to key on, so the process
    // keeps no identity facts.
    if (!provider_ || !executable.path || (executable.stat.device == 0 && executable.stat.inode == 0)) {
        return;
    }
    std::uint64_t period = 0;
    std::optional<ExecutableIdentity> identity = remembered(executable, period);
    if (!identity) {
        // Dependencies first: a change while the facts are drawn shows up as
        // a difference at the next recheck and is not lost.
        CodeDependencies dependencies = provider_->dependenciesOf(*executable.path);
        identity = provider_->identityOf(process.auditToken.pid, *executable.path);
        std::lock_guard lock(mutex_);
        // Tagged with the period remembered() read, so it counts as confirmed in that period only.
        identities_.insertOrAssign(executable.stat, Entry{*identity, std::move(dependencies), period});
    }
    copyInto(process, *identity);
}

bool ExecutableIdentityCache::fillRemembered(ESProcess& process) {
    const ESFile& executable = process.executable;
    if (!provider_ || !executable.path || (executable.stat.device == 0 && executable.stat.inode == 0)) {
        return true; // fill() too would leave it unsigned
    }
    const ESTimePoint now = clock_();
    std::lock_guard lock(mutex_);
    // A new interval begins: every entry is to be rechecked, which fill() does.
    if (now >= nextPeriod_) return false;
    const Entry* known = identities_.find(executable.stat);
    if (!known || known->confirmedIn != period_) return false;
    copyInto(process, known->identity);
    return true;
}

void ExecutableIdentityCache::copyInto(ESProcess& process, const ExecutableIdentity& identity) {
    process.signingId = identity.signingId;
    process.teamId = identity.teamId;
    process.cdhash = identity.cdhash;
    process.codesigningFlags = identity.codesigningFlags;
    process.isPlatformBinary = identity.isPlatformBinary;
}

std::optional<ExecutableIdentity> ExecutableIdentityCache::remembered(const ESFile& executable,
                                                                      std::uint64_t& period) {
    const ESTimePoint now = clock_();
    CodeDependencies then;
    ExecutableIdentity identity;
    {
        std::lock_guard lock(mutex_);
        // The period advances lazily on the first lookup past the deadline: with a 10 s interval,
        // a lookup 3 s late starts a period ending 10 s after that lookup.
        if (now >= nextPeriod_) {
            ++period_;
            nextPeriod_ = now + recheckInterval_;
        }
        period = period_;
        const Entry* known = identities_.find(executable.stat);
        if (!known) return std::nullopt;
        if (known->confirmedIn == period) return known->identity;
        then = known->dependencies;
        identity = known->identity;
    }
    // Asked outside the lock; changed dependencies drop the facts, and fill() draws them afresh.
    if (provider_->dependenciesOf(*executable.path) != then) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Unless another thread replaced the entry meanwhile.
    if (Entry* known = identities_.find(executable.stat); known && known->dependencies == then) {
        known->confirmedIn = period;
    }
    return identity;
}

} // namespace pellmark
