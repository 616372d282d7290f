// Identity facts for tests: the same facts for every executable, dependencies
// the test sets, and a record of how often each was asked for.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/es/ExecutableIdentity.hpp"

namespace pellmark::testing {

class FakeExecutableIdentityProvider final : public ExecutableIdentityProvider {
public:
    explicit FakeExecutableIdentityProvider(ExecutableIdentity facts) : facts_(std::move(facts)) {}

    ExecutableIdentity identityOf(pid_t, const std::string& executablePath) override {
        std::lock_guard lock(mutex_);
        asked_.push_back(executablePath);
        return facts_;
    }

    CodeDependencies dependenciesOf(const std::string&) override {
        std::lock_guard lock(mutex_);
        ++dependencyChecks_;
        return dependencies_;
    }

    void setFacts(ExecutableIdentity facts) {
        std::lock_guard lock(mutex_);
        facts_ = std::move(facts);
    }

    void setDependencies(CodeDependencies dependencies) {
        std::lock_guard lock(mutex_);
        dependencies_ = std::move(dependencies);
    }

    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    std::size_t dependencyChecks() const {
        std::lock_guard lock(mutex_);
        return dependencyChecks_;
    }

private:
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    ExecutableIdentity facts_;
    CodeDependencies dependencies_;
    std::vector<std::string> asked_;
    std::size_t dependencyChecks_ = 0;
};

// Facts in which no two fields share a value, so a slip between two of them shows.
inline ExecutableIdentity distinctIdentityFacts() {
    ExecutableIdentity facts;
    facts.signingId = "org.debian.coreutils.cat";
    facts.teamId = "TEAM123456";
    for (std::size_t i = 0; i < facts.cdhash.size(); ++i) {
        facts.cdhash[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    facts.codesigningFlags = esCodeSigningValid;
    facts.isPlatformBinary = true;
    return facts;
}

} // namespace pellmark::testing
